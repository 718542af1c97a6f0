// The body escaped for HTML text and quoted attribute values.
#include "cgi/cgi.h"

#include "cgi/output.h"
#include "cgi/response_body.h"

#include <string.h>

// The entity of a byte that HTML gives a meaning to, or null for one that
// passes as it is. A NUL, which HTML parsers drop or replace, becomes U+FFFD
// here so that what the reader sees does not depend on the parser.
static const char *html_entity(unsigned char byte) {
    switch (byte) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    case '\0':
        return "\xEF\xBF\xBD";
    default:
        return nullptr;
    }
}

int cgi_write_html(const char *bytes, size_t length) {
    const int allowed = cgi_body_allowed();
    if (allowed <= 0 || bytes == nullptr) {
        return allowed < 0 ? -1 : 0;
    }
    // Runs of bytes that pass go out in one piece, each entity after them.
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        const char *entity = html_entity(static_cast<unsigned char>(bytes[i]));
        if (entity == nullptr) {
            continue;
        }
        if (cgi_write_output(bytes + run, i - run) != 0 ||
            cgi_write_output(entity, strlen(entity)) != 0) {
            return -1;
        }
        run = i + 1;
    }
    return cgi_write_output(bytes + run, length - run);
}

int cgi_print_html(const char *text) {
    return text != nullptr ? cgi_write_html(text, strlen(text)) : 0;
}
