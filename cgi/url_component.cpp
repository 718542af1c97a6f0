// One URL component, percent-encoded whole or not at all.
#include "cgi/cgi.h"

#include <limits.h>

// RFC 3986 section 2.3, of the POSIX locale whatever the caller's.
static bool is_unreserved(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

long cgi_encode_url_component(char *out, size_t out_size, const char *bytes, size_t length) {
    if (out == nullptr || out_size == 0) {
        return -1;
    }
    out[0] = '\0';
    if (bytes == nullptr && length > 0) {
        return -1;
    }
    // The whole encoding's length first, so that nothing is written unless
    // all of it fits, with its NUL, and its length fits the result.
    const size_t room = out_size - 1 < LONG_MAX ? out_size - 1 : LONG_MAX;
    size_t needed = 0;
    for (size_t i = 0; i < length; ++i) {
        const size_t piece = is_unreserved(static_cast<unsigned char>(bytes[i])) ? 1 : 3;
        if (piece > room - needed) {
            return -1;
        }
        needed += piece;
    }
    static const char hex_digits[] = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (is_unreserved(byte)) {
            out[at++] = static_cast<char>(byte);
        } else {
            out[at++] = '%';
            out[at++] = hex_digits[byte >> 4];
            out[at++] = hex_digits[byte & 0xf];
        }
    }
    out[at] = '\0';
    return static_cast<long>(at);
}
