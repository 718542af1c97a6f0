#include "cgi/request_checks.h"

#include "cgi/cgi.h"

#include <limits.h>
#include <string.h>

namespace {

const size_t longest_methods_list = 255;

bool is_space(char byte) {
    return byte == ' ' || byte == '\t';
}

char ascii_lower(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// RFC 9110 section 5.6.2: tchar, the bytes of a token.
bool is_token_byte(char byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z')) {
        return true;
    }
    return byte != '\0' && strchr("!#$%&'*+-.^_`|~", byte) != nullptr;
}

// Whether `text` starts with the media type `type` (ignoring case), followed
// by the end, spaces, or a ';' that opens its parameters.
bool media_type_is(const char *text, const char *type) {
    while (is_space(*text)) {
        ++text;
    }
    for (; *type != '\0'; ++text, ++type) {
        if (ascii_lower(*text) != *type) {
            return false;
        }
    }
    while (is_space(*text)) {
        ++text;
    }
    return *text == '\0' || *text == ';';
}

// Calls `each` with every method of the list, as a start and a length;
// stops early when it returns true, and returns that.
template <typename Each> bool each_method(const char *methods, Each each) {
    const char *at = methods;
    for (;;) {
        while (*at == ',' || is_space(*at)) {
            ++at;
        }
        if (*at == '\0') {
            return false;
        }
        const char *start = at;
        while (*at != '\0' && *at != ',' && !is_space(*at)) {
            ++at;
        }
        if (each(start, static_cast<size_t>(at - start))) {
            return true;
        }
    }
}

} // namespace

enum content_length_kind content_length_parse(const char *text, unsigned long long *value) {
    if (text == nullptr || text[0] == '\0') {
        return CONTENT_LENGTH_ABSENT;
    }
    unsigned long long number = 0;
    bool too_large = false;
    for (const char *byte = text; *byte != '\0'; ++byte) {
        if (*byte < '0' || *byte > '9') {
            return CONTENT_LENGTH_MALFORMED;
        }
        const unsigned digit = static_cast<unsigned>(*byte - '0');
        // The digits that follow an overflow are still checked: "1e99..."
        // is malformed, however long.
        if (number > (ULLONG_MAX - digit) / 10) {
            too_large = true;
        } else {
            number = number * 10 + digit;
        }
    }
    if (too_large) {
        return CONTENT_LENGTH_TOO_LARGE;
    }
    *value = number;
    return CONTENT_LENGTH_VALID;
}

unsigned body_kind(const char *content_type) {
    if (content_type == nullptr) {
        return CGI_BODY_NONE;
    }
    if (media_type_is(content_type, "application/x-www-form-urlencoded")) {
        return CGI_BODY_URLENCODED;
    }
    if (media_type_is(content_type, "multipart/form-data")) {
        return CGI_BODY_MULTIPART;
    }
    return CGI_BODY_NONE;
}

bool methods_list_valid(const char *methods) {
    if (methods == nullptr || strnlen(methods, longest_methods_list + 1) > longest_methods_list) {
        return false;
    }
    for (const char *byte = methods; *byte != '\0'; ++byte) {
        if (!is_token_byte(*byte) && *byte != ',' && !is_space(*byte)) {
            return false;
        }
    }
    return each_method(methods, [](const char *, size_t) { return true; });
}

bool method_listed(const char *method, const char *methods) {
    if (method == nullptr || method[0] == '\0' || methods == nullptr) {
        return false;
    }
    const size_t length = strlen(method);
    return each_method(methods, [&](const char *start, size_t size) {
        return size == length && memcmp(start, method, length) == 0;
    });
}
