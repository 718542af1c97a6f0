#include "cgi/urlencoded.h"

#include "cgi/cgi.h"
#include "cgi/hex_digit.h"

#include <string.h>

namespace {

// The end of the sequence that starts at `at`: its '&', or the text's end.
size_t sequence_end(const char *text, size_t at, size_t length) {
    const void *separator = memchr(text + at, '&', length - at);
    return separator != nullptr ? static_cast<size_t>(static_cast<const char *>(separator) - text)
                                : length;
}

// Decodes the raw bytes text[from, to) over themselves, from text + from,
// and ends them with a '\0'; the decoded length goes to *decoded. The write
// position never passes the read position, and the '\0' lands at `to` at
// the latest: on the separator after the half, or on the text's own '\0'.
int decode_half(char *text, size_t from, size_t to, size_t field_bytes, bool nul_allowed,
                size_t *decoded) {
    size_t written = from;
    for (size_t at = from; at < to; ++at) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte == '+') {
            byte = ' ';
        } else if (byte == '%' && at + 2 < to) {
            const int high = cgi_hex_digit_value(static_cast<unsigned char>(text[at + 1]));
            const int low = cgi_hex_digit_value(static_cast<unsigned char>(text[at + 2]));
            if (high >= 0 && low >= 0) {
                byte = static_cast<unsigned char>(high * 16 + low);
                at += 2;
            }
        }
        if (byte == '\0' && !nul_allowed) {
            return 400;
        }
        if (written - from == field_bytes) {
            return 413;
        }
        text[written] = static_cast<char>(byte);
        ++written;
    }
    text[written] = '\0';
    *decoded = written - from;
    return 0;
}

// One non-empty sequence, text[from, to), decoded into `field`.
int decode_field(char *text, size_t from, size_t to, int source, size_t field_bytes,
                 bool nul_in_value, struct cgi_field *field) {
    const void *equals = memchr(text + from, '=', to - from);
    const size_t name_end =
        equals != nullptr ? static_cast<size_t>(static_cast<const char *>(equals) - text) : to;
    size_t name_length = 0;
    int status = decode_half(text, from, name_end, field_bytes, false, &name_length);
    if (status != 0) {
        return status;
    }
    field->name = text + from;
    field->name_length = name_length;
    // Without '=' the value is the empty text that ends the name.
    field->value = field->name + name_length;
    field->value_length = 0;
    if (equals != nullptr) {
        size_t value_length = 0;
        status = decode_half(text, name_end + 1, to, field_bytes, nul_in_value, &value_length);
        if (status != 0) {
            return status;
        }
        field->value = text + name_end + 1;
        field->value_length = value_length;
    }
    field->source = source;
    field->upload = nullptr;
    return 0;
}

} // namespace

size_t urlencoded_count_fields(const char *text, size_t length) {
    size_t count = 0;
    for (size_t at = 0; at < length;) {
        const size_t end = sequence_end(text, at, length);
        count += end > at ? 1 : 0;
        at = end + 1;
    }
    return count;
}

size_t urlencoded_most_fields(size_t length) {
    return length / 2 + length % 2;
}

int urlencoded_decode(char *text, size_t length, int source, size_t field_bytes, bool nul_in_values,
                      struct field_list *list) {
    for (size_t at = 0; at < length;) {
        // Found before the decoding writes its '\0' over the '&'.
        const size_t end = sequence_end(text, at, length);
        if (end > at) {
            if (list->count >= list->capacity) {
                return 413;
            }
            const int status = decode_field(text, at, end, source, field_bytes, nul_in_values,
                                            &list->fields[list->count]);
            if (status != 0) {
                return status;
            }
            ++list->count;
        }
        at = end + 1;
    }
    return 0;
}
