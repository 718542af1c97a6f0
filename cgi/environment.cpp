#include "cgi/environment.h"

#include <stdlib.h>
#include <unistd.h>

const char *cgi_environment_value(const char *name) {
    return getenv(name);
}

// Most entries differ from a wanted name in their first byte, so a pass
// compares little more than a byte for each entry and name.
void cgi_environment_values(const char *const *names, const char **values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        values[i] = nullptr;
    }
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char *text = *entry;
        for (size_t i = 0; i < count; ++i) {
            const char *name = names[i];
            if (name[0] != text[0] || values[i] != nullptr) {
                continue;
            }
            size_t at = 1;
            while (name[at] != '\0' && text[at] == name[at]) {
                ++at;
            }
            if (name[at] == '\0' && text[at] == '=') {
                values[i] = text + at + 1;
            }
        }
    }
}

// RFC 9110 section 5.6.2: tchar, the bytes of a token.
static bool is_token_byte(unsigned char byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z')) {
        return true;
    }
    for (const char *other = "!#$%&'*+-.^_`|~"; *other != '\0'; ++other) {
        if (byte == static_cast<unsigned char>(*other)) {
            return true;
        }
    }
    return false;
}

// A header's name as the server spells it in the variable's: capitals, and
// '_' for '-'. Comparing both sides this way also ignores their case.
static unsigned char variable_byte(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') {
        return static_cast<unsigned char>(byte - 'a' + 'A');
    }
    return byte == '-' ? '_' : byte;
}

// The entries of `environ` are walked rather than a name built for getenv(),
// so that no buffer bounds the name.
const char *cgi_environment_header(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (const char *byte = name; *byte != '\0'; ++byte) {
        if (!is_token_byte(static_cast<unsigned char>(*byte))) {
            return nullptr;
        }
    }
    static const char prefix[] = "HTTP_";
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char *variable = *entry;
        size_t at = 0;
        while (at < sizeof prefix - 1 && variable[at] == prefix[at]) {
            ++at;
        }
        if (at < sizeof prefix - 1) {
            continue;
        }
        const char *wanted = name;
        while (*wanted != '\0' && variable_byte(static_cast<unsigned char>(variable[at])) ==
                                      variable_byte(static_cast<unsigned char>(*wanted))) {
            ++at;
            ++wanted;
        }
        if (*wanted == '\0' && variable[at] == '=') {
            return variable + at + 1;
        }
    }
    return nullptr;
}
