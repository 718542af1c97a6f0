// The body as one JSON string (RFC 8259 section 7), safe inside an HTML
// script element, and well-formed UTF-8 whatever the input.
#include "cgi/cgi.h"

#include "cgi/output.h"
#include "cgi/response_body.h"

#include <stdio.h>
#include <string.h>

namespace {

const char replacement_character[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (RFC 3629 section 4: no overlong form, no surrogate, nothing above
// U+10FFFF), or 0 when there is none there. Then `ill_formed` is the length
// of the longest start of a sequence found there (at least 1), which becomes
// one U+FFFD, as the Unicode Standard recommends (section 3.9, "U+FFFD
// Substitution of Maximal Subparts") and browsers do.
size_t utf8_sequence(const unsigned char *bytes, size_t length, size_t *ill_formed) {
    const unsigned char lead = bytes[0];
    size_t expected = 0;
    // The second byte's range; the third and fourth are 80 to BF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        expected = 2;
    } else if (lead == 0xe0) {
        expected = 3;
        low = 0xa0; // below: overlong
    } else if (lead == 0xed) {
        expected = 3;
        high = 0x9f; // above: a surrogate
    } else if (lead >= 0xe1 && lead <= 0xef) {
        expected = 3;
    } else if (lead == 0xf0) {
        expected = 4;
        low = 0x90; // below: overlong
    } else if (lead >= 0xf1 && lead <= 0xf3) {
        expected = 4;
    } else if (lead == 0xf4) {
        expected = 4;
        high = 0x8f; // above: beyond U+10FFFF
    } else {
        *ill_formed = 1; // a continuation byte, C0, C1 or F5 to FF
        return 0;
    }
    size_t i = 1;
    for (; i < expected && i < length; ++i) {
        const unsigned char byte = bytes[i];
        const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xbf;
        if (!fits) {
            break;
        }
    }
    if (i == expected) {
        return expected;
    }
    *ill_formed = i;
    return 0;
}

// The escape of an ASCII byte, or null for one that passes. '<', '>' and '&'
// are escaped too, so that the string can close no script element and open
// no comment or entity in a page.
const char *json_escape(unsigned char byte, char (&numbered)[7]) {
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '<':
    case '>':
    case '&':
        break;
    default:
        if (byte >= 0x20) {
            return nullptr;
        }
    }
    snprintf(numbered, sizeof numbered, "\\u%04x", byte);
    return numbered;
}

// U+2028 and U+2029 are line ends inside a JavaScript string before
// ECMAScript 2019: escaped, the string is read alike everywhere.
const char *line_separator_escape(const unsigned char *bytes, size_t length) {
    if (length != 3 || bytes[0] != 0xe2 || bytes[1] != 0x80) {
        return nullptr;
    }
    return bytes[2] == 0xa8 ? "\\u2028" : bytes[2] == 0xa9 ? "\\u2029" : nullptr;
}

} // namespace

int cgi_write_json_string(const char *bytes, size_t length) {
    const int allowed = cgi_body_allowed();
    if (allowed <= 0) {
        return allowed;
    }
    if (bytes == nullptr) {
        length = 0;
    }
    const unsigned char *text = reinterpret_cast<const unsigned char *>(bytes);
    if (cgi_write_output("\"", 1) != 0) {
        return -1;
    }
    // Runs of bytes that pass go out in one piece, each replacement after them.
    size_t run = 0;
    for (size_t i = 0; i < length;) {
        char numbered[7];
        size_t ill_formed = 0;
        const size_t sequence = utf8_sequence(text + i, length - i, &ill_formed);
        const char *replacement = sequence == 0   ? replacement_character
                                  : sequence == 1 ? json_escape(text[i], numbered)
                                                  : line_separator_escape(text + i, sequence);
        const size_t consumed = sequence == 0 ? ill_formed : sequence;
        if (replacement != nullptr) {
            if (cgi_write_output(bytes + run, i - run) != 0 ||
                cgi_write_output(replacement, strlen(replacement)) != 0) {
                return -1;
            }
            run = i + consumed;
        }
        i += consumed;
    }
    return cgi_write_output(bytes + run, length - run) != 0 || cgi_write_output("\"", 1) != 0 ? -1
                                                                                              : 0;
}
