#include "cgi/multipart.h"

#include <string.h>

namespace {

const int malformed = 400;

enum parse_state {
    SEARCHING,    // the preamble or a part's content, up to a delimiter
    PADDING,      // spaces and tabs after a delimiter, before its CRLF
    DELIMITER_LF, // after a delimiter's CR
    HEADER_LINE,  // in a line of a part's header block
    HEADER_LF,    // after a header line's CR
    EPILOGUE      // after the close delimiter: the rest is ignored
};

bool is_alphanumeric(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}

// RFC 9110's tchar.
bool is_token_char(unsigned char byte) {
    return is_alphanumeric(byte) || (byte != '\0' && strchr("!#$%&'*+-.^_`|~", byte) != nullptr);
}

// RFC 2046's bchars.
bool is_boundary_char(unsigned char byte) {
    return is_alphanumeric(byte) || (byte != '\0' && strchr("'()+_,-./:=? ", byte) != nullptr);
}

bool is_whitespace(char byte) {
    return byte == ' ' || byte == '\t';
}

char ascii_lower(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool equal_ignoring_case(const char *text, size_t length, const char *word) {
    if (strlen(word) != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (ascii_lower(text[i]) != ascii_lower(word[i])) {
            return false;
        }
    }
    return true;
}

// RFC 2046: 1 to 70 bchars, the last one not a space. The delimiter search
// counts on it: a boundary holds no CR, so a delimiter can start nowhere
// inside the bytes of another one held back.
bool is_valid_boundary(const char *boundary, size_t length) {
    if (length < 1 || length > MULTIPART_BOUNDARY_MAX || boundary[length - 1] == ' ') {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (!is_boundary_char(static_cast<unsigned char>(boundary[i]))) {
            return false;
        }
    }
    return true;
}

// A header value being read, by position: nothing is read at or past
// `length`.
struct cursor {
    const char *text;
    size_t length;
    size_t position;
};

bool at_end(const cursor &cursor) {
    return cursor.position >= cursor.length;
}

bool next_is(const cursor &cursor, char byte) {
    return !at_end(cursor) && cursor.text[cursor.position] == byte;
}

void skip_whitespace(cursor &cursor) {
    while (!at_end(cursor) && is_whitespace(cursor.text[cursor.position])) {
        ++cursor.position;
    }
}

// Reads a token and returns its length, 0 when there is none.
size_t take_token(cursor &cursor) {
    const size_t start = cursor.position;
    while (!at_end(cursor) &&
           is_token_char(static_cast<unsigned char>(cursor.text[cursor.position]))) {
        ++cursor.position;
    }
    return cursor.position - start;
}

// Reads `word` (ignoring case) when it stands whole next: followed by the
// end, whitespace or ';'.
bool take_word(cursor &cursor, const char *word) {
    const size_t length = strlen(word);
    if (cursor.length - cursor.position < length ||
        !equal_ignoring_case(cursor.text + cursor.position, length, word)) {
        return false;
    }
    cursor.position += length;
    return at_end(cursor) || next_is(cursor, ';') || is_whitespace(cursor.text[cursor.position]);
}

enum { PARAMETER, NO_MORE_PARAMETERS, BROKEN_PARAMETERS };

// Reads up to the next parameter's value, past "OWS ; OWS name=" (RFC 9110's
// parameters, empty ones between semicolons allowed), and gives where its
// name lies in the text.
int next_parameter(cursor &cursor, size_t *name_start, size_t *name_length) {
    do {
        skip_whitespace(cursor);
        if (at_end(cursor)) {
            return NO_MORE_PARAMETERS;
        }
        if (!next_is(cursor, ';')) {
            return BROKEN_PARAMETERS;
        }
        ++cursor.position;
        skip_whitespace(cursor);
    } while (at_end(cursor) || next_is(cursor, ';'));
    *name_start = cursor.position;
    *name_length = take_token(cursor);
    if (*name_length == 0 || !next_is(cursor, '=')) {
        return BROKEN_PARAMETERS;
    }
    ++cursor.position;
    return PARAMETER;
}

// Reads a parameter's value: a quoted string, whose \" and \\ stand for the
// byte after the backslash while any other backslash is kept, or else a run
// up to ';' or whitespace. Writes the value's bytes to `out`, unless it is
// null, and fails when they pass `out_size` or the quote is not closed.
// `out` may be the text itself at the value's first byte: each byte is
// written no later than it is read.
bool take_value(cursor &cursor, char *out, size_t out_size, size_t *out_length) {
    size_t written = 0;
    const bool quoted = next_is(cursor, '"');
    cursor.position += quoted ? 1 : 0;
    for (;;) {
        if (at_end(cursor)) {
            if (quoted) {
                return false;
            }
            break;
        }
        char byte = cursor.text[cursor.position];
        if (quoted ? byte == '"' : byte == ';' || is_whitespace(byte)) {
            cursor.position += quoted ? 1 : 0;
            break;
        }
        ++cursor.position;
        if (quoted && byte == '\\' && (next_is(cursor, '"') || next_is(cursor, '\\'))) {
            byte = cursor.text[cursor.position];
            ++cursor.position;
        }
        if (out != nullptr) {
            if (written >= out_size) {
                return false;
            }
            out[written] = byte;
        }
        ++written;
    }
    *out_length = written;
    return true;
}

void hand_over(multipart_parser *parser, const char *bytes, size_t length) {
    if (parser->in_part && length > 0 && parser->status == 0) {
        parser->status = parser->handler->part_data(parser->handler->context, bytes, length);
    }
}

void end_part(multipart_parser *parser) {
    if (parser->in_part) {
        parser->in_part = 0;
        parser->status = parser->handler->part_ends(parser->handler->context);
    }
}

// What the next byte does to a delimiter held back `matched` bytes long.
enum { TAKEN, MISMATCH, OPENS_PART, CLOSES_BODY, BROKEN_DELIMITER };

int match_byte(const multipart_parser *parser, size_t matched, char byte) {
    const size_t whole = parser->delimiter_length;
    if (matched < whole) {
        return byte == parser->delimiter[matched] ? TAKEN : MISMATCH;
    }
    if (matched > whole) { // after the boundary and one '-'
        return byte == '-' ? CLOSES_BODY : MISMATCH;
    }
    if (byte == '-') {
        return TAKEN;
    }
    if (byte == '\r' || is_whitespace(byte)) {
        return OPENS_PART;
    }
    return byte == '\n' ? BROKEN_DELIMITER : MISMATCH;
}

// Reads the preamble or a part's content from bytes[start, length) until a
// delimiter is decided or the bytes end, and returns where it stopped. The
// bytes that may begin a delimiter are held back: those from an earlier feed
// are the delimiter's own and are handed over from it when they turn out to
// be content; those of this feed stay in the run of content still to hand
// over, which ends before them.
size_t search(multipart_parser *parser, const char *bytes, size_t length, size_t start) {
    size_t carried = parser->matched;
    size_t run = start;
    size_t i = start;
    while (i < length) {
        if (parser->matched == 0) {
            const char *carriage_return =
                static_cast<const char *>(memchr(bytes + i, '\r', length - i));
            if (carriage_return == nullptr) {
                i = length;
                break;
            }
            i = static_cast<size_t>(carriage_return - bytes) + 1;
            parser->matched = 1;
            continue;
        }
        const size_t matched = parser->matched;
        const int verdict = match_byte(parser, matched, bytes[i]);
        if (verdict == TAKEN) {
            ++parser->matched;
            ++i;
            continue;
        }
        if (verdict == MISMATCH) {
            // A delimiter holds no CR but its first byte, so none can start
            // inside the held bytes: the byte is looked at again on its own.
            hand_over(parser, parser->delimiter, carried);
            carried = 0;
            parser->matched = 0;
            if (parser->status != 0) {
                return i;
            }
            continue;
        }
        // Held bytes of this feed lie at its end since `carried` became 0,
        // or make up all of it since `start` (when `carried` is not 0).
        hand_over(parser, bytes + run, i - (matched - carried) - run);
        parser->matched = 0;
        if (parser->status != 0) {
            return i;
        }
        if (verdict == BROKEN_DELIMITER) {
            parser->status = malformed;
            return i;
        }
        if (verdict == CLOSES_BODY) {
            end_part(parser);
            parser->state = EPILOGUE;
        } else {
            parser->state = bytes[i] == '\r' ? DELIMITER_LF : PADDING;
        }
        return i + 1;
    }
    hand_over(parser, bytes + run, length - (parser->matched - carried) - run);
    return length;
}

void start_header_block(multipart_parser *parser) {
    parser->state = HEADER_LINE;
    parser->header_length = 0;
    parser->header_bytes = 0;
    parser->line_start = 0;
    parser->has_disposition = 0;
    parser->has_media_type = 0;
    parser->part.name = nullptr;
    parser->part.name_length = 0;
    parser->part.filename = nullptr;
    parser->part.filename_length = 0;
    parser->part.media_type = "";
    parser->part.media_type_length = 0;
}

void read_delimiter_line(multipart_parser *parser, char byte) {
    if (parser->state == PADDING && is_whitespace(byte)) {
        return;
    }
    if (parser->state == PADDING && byte == '\r') {
        parser->state = DELIMITER_LF;
        return;
    }
    if (parser->state != DELIMITER_LF || byte != '\n') {
        parser->status = malformed;
        return;
    }
    end_part(parser);
    start_header_block(parser);
}

// Reads "form-data" and its parameters, decoding the name and file name in
// place (each shorter than its raw text, so that a NUL fits after it).
int read_disposition(multipart_parser *parser, char *line, cursor &cursor) {
    skip_whitespace(cursor);
    if (!take_word(cursor, "form-data")) {
        return malformed;
    }
    char *name = nullptr;
    char *filename = nullptr;
    size_t name_length = 0;
    size_t filename_length = 0;
    size_t parameter_start;
    size_t parameter_length;
    int next;
    while ((next = next_parameter(cursor, &parameter_start, &parameter_length)) == PARAMETER) {
        const char *parameter = line + parameter_start;
        char **kept = nullptr;
        size_t *kept_length = nullptr;
        if (equal_ignoring_case(parameter, parameter_length, "name")) {
            kept = &name;
            kept_length = &name_length;
        } else if (equal_ignoring_case(parameter, parameter_length, "filename")) {
            kept = &filename;
            kept_length = &filename_length;
        }
        if (kept != nullptr && *kept != nullptr) {
            return malformed;
        }
        char *value = line + cursor.position;
        size_t value_length;
        if (!take_value(cursor, kept != nullptr ? value : nullptr, cursor.length - cursor.position,
                        &value_length)) {
            return malformed;
        }
        if (kept != nullptr) {
            *kept = value;
            *kept_length = value_length;
        }
    }
    if (next == BROKEN_PARAMETERS || name == nullptr || name_length == 0) {
        return malformed;
    }
    name[name_length] = '\0';
    parser->part.name = name;
    parser->part.name_length = name_length;
    if (filename != nullptr) {
        filename[filename_length] = '\0';
        parser->part.filename = filename;
        parser->part.filename_length = filename_length;
    }
    return 0;
}

// Reads one header line, NUL-terminated at line[length], and says whether
// the part's texts point into it, so that it must be kept.
int read_header_line(multipart_parser *parser, char *line, size_t length, bool *keep) {
    *keep = false;
    if (is_whitespace(line[0])) {
        return malformed; // a folded line
    }
    cursor cursor = {line, length, 0};
    const size_t name_length = take_token(cursor);
    if (name_length == 0 || !next_is(cursor, ':')) {
        return malformed;
    }
    ++cursor.position;
    if (equal_ignoring_case(line, name_length, "Content-Disposition")) {
        if (parser->has_disposition) {
            return malformed;
        }
        parser->has_disposition = 1;
        *keep = true;
        return read_disposition(parser, line, cursor);
    }
    if (equal_ignoring_case(line, name_length, "Content-Type")) {
        if (parser->has_media_type) {
            return malformed;
        }
        parser->has_media_type = 1;
        *keep = true;
        skip_whitespace(cursor);
        size_t end = length;
        while (end > cursor.position && is_whitespace(line[end - 1])) {
            --end;
        }
        line[end] = '\0';
        parser->part.media_type = line + cursor.position;
        parser->part.media_type_length = end - cursor.position;
    }
    return 0;
}

void end_header_line(multipart_parser *parser) {
    parser->state = HEADER_LINE;
    if (parser->header_length == parser->line_start) {
        if (!parser->has_disposition) {
            parser->status = malformed;
            return;
        }
        parser->status = parser->handler->part_begins(parser->handler->context, &parser->part);
        parser->in_part = 1;
        parser->state = SEARCHING;
        parser->matched = 0;
        return;
    }
    char *line = parser->header + parser->line_start;
    // Room for this NUL was left when the line's bytes were kept.
    parser->header[parser->header_length] = '\0';
    bool keep;
    parser->status =
        read_header_line(parser, line, parser->header_length - parser->line_start, &keep);
    parser->header_length = keep ? parser->header_length + 1 : parser->line_start;
    parser->line_start = parser->header_length;
}

void read_header_byte(multipart_parser *parser, char byte) {
    ++parser->header_bytes;
    if (parser->header_bytes > MULTIPART_HEADER_MAX) {
        parser->status = malformed;
    } else if (parser->state == HEADER_LF) {
        if (byte == '\n') {
            end_header_line(parser);
        } else {
            parser->status = malformed; // a bare CR
        }
    } else if (byte == '\r') {
        parser->state = HEADER_LF;
    } else if (byte == '\n') {
        parser->status = malformed; // a bare LF
    } else if (parser->header_length + 1 >= sizeof parser->header) {
        // Room is kept for the line's NUL. The block's byte count runs ahead
        // of what is kept, so a line this long could not end within the
        // limit anyway.
        parser->status = malformed;
    } else {
        parser->header[parser->header_length] = byte;
        ++parser->header_length;
    }
}

} // namespace

int multipart_boundary(const char *content_type, char *boundary, size_t *length) {
    if (content_type == nullptr) {
        return malformed;
    }
    cursor cursor = {content_type, strlen(content_type), 0};
    skip_whitespace(cursor);
    if (!take_word(cursor, "multipart/form-data")) {
        return malformed;
    }
    bool found = false;
    size_t name_start;
    size_t name_length;
    int next;
    while ((next = next_parameter(cursor, &name_start, &name_length)) == PARAMETER) {
        const bool is_boundary =
            equal_ignoring_case(content_type + name_start, name_length, "boundary");
        if (is_boundary && found) {
            return malformed;
        }
        size_t value_length;
        if (!take_value(cursor, is_boundary ? boundary : nullptr, MULTIPART_BOUNDARY_MAX,
                        &value_length)) {
            return malformed;
        }
        if (is_boundary) {
            found = true;
            *length = value_length;
        }
    }
    if (next == BROKEN_PARAMETERS || !found || !is_valid_boundary(boundary, *length)) {
        return malformed;
    }
    boundary[*length] = '\0';
    return 0;
}

void multipart_start(struct multipart_parser *parser, const char *boundary, size_t length,
                     const struct multipart_handler *handler) {
    parser->handler = handler;
    parser->state = SEARCHING;
    parser->status = 0;
    parser->in_part = 0;
    // The body is read as if a CRLF came before it, so that its first
    // delimiter needs none.
    parser->matched = 2;
    parser->delimiter_length = 0;
    if (boundary == nullptr || !is_valid_boundary(boundary, length) || handler == nullptr) {
        parser->status = malformed;
        return;
    }
    memcpy(parser->delimiter, "\r\n--", 4);
    memcpy(parser->delimiter + 4, boundary, length);
    parser->delimiter_length = 4 + length;
    parser->delimiter[parser->delimiter_length] = '-';
}

int multipart_feed(struct multipart_parser *parser, const char *bytes, size_t length) {
    size_t i = 0;
    while (parser->status == 0 && parser->state != EPILOGUE && i < length) {
        if (parser->state == SEARCHING) {
            i = search(parser, bytes, length, i);
        } else if (parser->state == PADDING || parser->state == DELIMITER_LF) {
            read_delimiter_line(parser, bytes[i]);
            ++i;
        } else {
            read_header_byte(parser, bytes[i]);
            ++i;
        }
    }
    return parser->status;
}

int multipart_finish(struct multipart_parser *parser) {
    if (parser->status == 0 && parser->state != EPILOGUE) {
        parser->status = malformed;
    }
    return parser->status;
}
