/*
 * Hand-written reference models of the toolkit's parsers, built on std::string so the fuzz targets
 * can compare real output against them. Query strings, urlencoded bodies and Cookie headers are
 * decoded by small loops sharing the percent-decoding and splitting helpers. The multipart model
 * walks a body delimiter by delimiter through next_delimiter, model_header_block and
 * model_parameters. No model keeps state between calls; only check_param_list, through fail,
 * aborts, and it reads the list in cgi_request.
 */
#include "model.h"

#include "cgi/cgi.h"
#include "cgi/multipart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest name or value that model_decode and model_url_encode keep, and the bound
// check_param_list enforces; longer text is cut, not refused.
const size_t kept_text = 1022;

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A query half as stored: cut at its first NUL, then to kept_text bytes, so a decoded "ab\0cd"
// keeps "ab".
std::string kept(const std::string &half) {
    return half.substr(0, half.find('\0')).substr(0, kept_text);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

const std::string alphanumerics = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

std::string lower(std::string text) {
    for (char &c : text) {
        c = ascii_lower(c);
    }
    return text;
}

// Whitespace, '=', ';' or ':' in the text, or an empty text, make it no token.
bool is_token(const std::string &text) {
    return !text.empty() &&
           text.find_first_not_of(alphanumerics + "!#$%&'*+-.^_`|~") == std::string::npos;
}

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Whether `text` starts, after whitespace, with `type` (ignoring case) standing
// whole; `after` is where its parameters start.
bool model_type(const std::string &text, const std::string &type, size_t *after) {
    // Only the text side is lowered, so `type` must be passed in lower case; " Form-Data; name=x"
    // matches "form-data" with *after 10, while "form-dataX" fails the check below.
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || lower(text.substr(start, type.size())) != type) {
        return false;
    }
    *after = start + type.size();
    return *after == text.size() || text[*after] == ';' || is_space(text[*after]);
}

// The parameters from `at` on, names in lower case, or false when they
// break the grammar: "; name=value" each, with whitespace around the ';'
// only, empty ones allowed; a value is a quoted string (in which a
// backslash before '"' or another backslash stands for that byte), or else
// runs to ';' or whitespace.
bool model_parameters(const std::string &text, size_t at, Parameters *parameters) {
    size_t i = at;
    const auto skip_spaces = [&] {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
    };
    for (;;) {
        skip_spaces();
        if (i == text.size()) {
            return true;
        }
        if (text[i] != ';') {
            return false;
        }
        ++i;
        skip_spaces();
        // An empty parameter, as in ";;" or a trailing ';', is skipped rather than refused.
        if (i == text.size() || text[i] == ';') {
            continue;
        }
        // The name runs to the next '=' anywhere ahead, so "; a b=1" or "; a; b=1" yield a
        // non-token name and fail.
        const size_t equals = text.find('=', i);
        if (equals == std::string::npos || !is_token(text.substr(i, equals - i))) {
            return false;
        }
        const std::string name = lower(text.substr(i, equals - i));
        std::string value;
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Only a backslash before '"' or another backslash escapes; before any other byte
                // it stays in the value.
                const bool escape = text[i] == '\\' && i + 1 < text.size() &&
                                    (text[i + 1] == '"' || text[i + 1] == '\\');
                i += escape ? 1 : 0;
                value += text[i];
            }
            // A quoted value with no closing '"' invalidates the whole list.
            if (i == text.size()) {
                return false;
            }
            ++i;
        } else {
            // An unquoted value may be empty, as in "name=;"; after a quoted value the next pass
            // demands whitespace or ';'.
            const size_t end = std::min(text.find_first_of("; \t", i), text.size());
            value = text.substr(i, end - i);
            i = end;
        }
        parameters->emplace_back(name, value);
    }
}

// Every value under `name`, in order, so callers refuse a missing or repeated parameter by the
// vector's size.
std::vector<std::string> values_named(const Parameters &parameters, const std::string &name) {
    std::vector<std::string> values;
    for (const auto &parameter : parameters) {
        if (parameter.first == name) {
            values.push_back(parameter.second);
        }
    }
    return values;
}

enum DelimiterKind { OPENS, CLOSES, BROKEN, BODY_ENDS };

struct Delimiter {
    DelimiterKind kind;
    size_t at;    // where its CRLF is
    size_t after; // what follows its line, for OPENS
};

// The first delimiter in `text` from `from` that is not content: "--"
// after it closes the body; spaces, tabs or CR after it make it one, whose
// line must end in CRLF; a LF after it is an error; any other byte, or '-'
// and another, make it content.
Delimiter next_delimiter(const std::string &text, const std::string &delimiter, size_t from) {
    // A match followed by ordinary content is skipped and the search resumes one byte later, so
    // overlapping matches are still found.
    for (size_t at = text.find(delimiter, from); at != std::string::npos;
         at = text.find(delimiter, at + 1)) {
        const size_t tail = at + delimiter.size();
        // A delimiter cut by the end, with nothing or a lone '-' after it, cannot be classed yet,
        // so the body counts as ended and those bytes stay content.
        if (tail == text.size() || (text[tail] == '-' && tail + 1 == text.size())) {
            break;
        }
        if (text[tail] == '-' && text[tail + 1] == '-') {
            return {CLOSES, at, 0};
        }
        if (text[tail] == '\n') {
            return {BROKEN, at, 0};
        }
        // Spaces or tabs may precede the CRLF: with boundary b, "\r\n--b  \r\nX" opens a part
        // whose headers start at X. A bare CR, or whitespace to the end, is BROKEN.
        if (text[tail] == '\r' || is_space(text[tail])) {
            const size_t end = text.find_first_not_of(" \t", tail);
            if (end != std::string::npos && text.compare(end, 2, "\r\n") == 0) {
                return {OPENS, at, end + 2};
            }
            return {BROKEN, at, 0};
        }
    }
    return {BODY_ENDS, text.size(), 0};
}

// Reads the header block at `at` into `part`; `after` is where its content
// starts. False when it is malformed, over the limit or cut by the end.
bool model_header_block(const std::string &text, size_t at, RecordedPart *part, size_t *after) {
    // A CRLF right at `at` means a part with no header lines; otherwise the block ends at the
    // first blank line.
    const size_t end = text.compare(at, 2, "\r\n") == 0 ? at : text.find("\r\n\r\n", at);
    if (end == std::string::npos) {
        return false;
    }
    *after = end == at ? at + 2 : end + 4;
    // The limit counts the header lines and the blank line after them, CRLFs included.
    if (*after - at > MULTIPART_HEADER_MAX) {
        return false;
    }
    bool has_disposition = false;
    bool has_media_type = false;
    for (size_t line_start = at; line_start < end;) {
        const size_t line_end = text.find("\r\n", line_start);
        const std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        const size_t colon = line.find(':');
        // A bare CR or LF, a leading space or tab, no ':' or a non-token name such as "Name "
        // before the colon makes the block malformed.
        if (line.find_first_of("\r\n") != std::string::npos || is_space(line[0]) ||
            colon == std::string::npos || !is_token(line.substr(0, colon))) {
            return false;
        }
        const std::string name = lower(line.substr(0, colon));
        const std::string value = line.substr(colon + 1);
        if (name == "content-disposition") {
            size_t parameters_at;
            Parameters parameters;
            // The value still has the whitespace after the colon, which model_type skips; a second
            // Content-Disposition refuses the block.
            if (has_disposition || !model_type(value, "form-data", &parameters_at) ||
                !model_parameters(value, parameters_at, &parameters)) {
                return false;
            }
            has_disposition = true;
            const std::vector<std::string> names = values_named(parameters, "name");
            const std::vector<std::string> filenames = values_named(parameters, "filename");
            // A repeated name or filename refuses the block rather than picking one.
            if (names.size() != 1 || names[0].empty() || filenames.size() > 1) {
                return false;
            }
            part->name = names[0];
            if (!filenames.empty()) {
                part->filename = filenames[0];
            }
        } else if (name == "content-type") {
            if (has_media_type) {
                return false;
            }
            has_media_type = true;
            const size_t first = value.find_first_not_of(" \t");
            // The media type is the whole value trimmed, parameters included; header names other
            // than these two are ignored.
            part->media_type = first == std::string::npos
                                   ? ""
                                   : value.substr(first, value.find_last_not_of(" \t") + 1 - first);
        }
    }
    // A block without Content-Disposition is refused even when every line parsed.
    return has_disposition;
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

} // namespace

ModelPairs model_decode(const std::string &query) {
    ModelPairs pairs;
    std::string name, value;
    bool in_value = false;
    // A pair is stored only when both halves survive kept() non-empty, so "a=", "=b" and "%00=x"
    // store nothing.
    auto finish = [&] {
        if (!kept(name).empty() && !kept(value).empty()) {
            pairs.emplace_back(kept(name), kept(value));
        }
        name.clear();
        value.clear();
    };
    for (size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        std::string &half = in_value ? value : name;
        // '&' ends a pair only inside a value: "a=1&b&c=2" gives (a,1) and (b&c,2); a later '=' in
        // a value is a plain byte.
        if (!in_value && c == '=') {
            in_value = true;
        } else if (in_value && c == '&') {
            in_value = false;
            finish();
        } else if (c == '+') {
            half += ' ';
        } else if (c == '%' && i + 2 < query.size() && hex_value(query[i + 1]) >= 0 &&
                   hex_value(query[i + 2]) >= 0) {
            half += static_cast<char>(hex_value(query[i + 1]) * 16 + hex_value(query[i + 2]));
            i += 2;
        } else {
            half += c;
        }
    }
    finish();
    return pairs;
}

namespace {

// A '+' and "%XX" decoded, any other '%' kept.
std::string percent_decoded(const std::string &raw) {
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            decoded += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
                   hex_value(raw[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    return decoded;
}

// 0, or the refusal a decoded name or value gives: the byte at index
// field_bytes is one too many, unless a NUL comes first.
int half_status(const std::string &half, size_t field_bytes, bool nul_allowed) {
    // With field_bytes 3 and no NUL allowed, "ab\0cd" has its NUL at 2 and gives 400; "abcd\0" has
    // it at 4, so its length 5 gives 413.
    const size_t nul = half.find('\0');
    if (!nul_allowed && nul != std::string::npos && nul <= field_bytes) {
        return 400;
    }
    return half.size() > field_bytes ? 413 : 0;
}

// Always at least one part: "" gives one empty part, "a;" gives "a" and "".
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string trimmed(const std::string &text) {
    const size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos
               ? ""
               : text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

} // namespace

ModelPairs model_urlencoded(const std::string &text, size_t field_bytes, size_t capacity,
                            bool nul_in_values, int *status) {
    ModelPairs fields;
    *status = 0;
    for (const std::string &sequence : split(text, '&')) {
        if (sequence.empty()) {
            continue;
        }
        // Capacity is checked only when another non-empty sequence remains, so exactly `capacity`
        // fields give status 0.
        if (fields.size() == capacity) {
            *status = 413;
            break;
        }
        // Without '=' the whole sequence is the name and the value is empty; the name is checked
        // first and never allows a NUL.
        const size_t equals = sequence.find('=');
        const std::string name = percent_decoded(sequence.substr(0, equals));
        const std::string value =
            equals == std::string::npos ? "" : percent_decoded(sequence.substr(equals + 1));
        *status = half_status(name, field_bytes, false);
        *status = *status != 0 ? *status : half_status(value, field_bytes, nul_in_values);
        if (*status != 0) {
            break;
        }
        fields.emplace_back(name, value);
    }
    return fields;
}

// Only the first '=' splits, so "a=b=c" gives (a, b=c); names keep their case, empty values stay,
// repeats keep header order.
ModelPairs model_cookies(const std::string &header) {
    ModelPairs cookies;
    for (const std::string &pair : split(header, ';')) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos || trimmed(pair.substr(0, equals)).empty()) {
            continue;
        }
        cookies.emplace_back(trimmed(pair.substr(0, equals)), trimmed(pair.substr(equals + 1)));
    }
    return cookies;
}

// Only A-Z fold, so bytes outside ASCII letters must match exactly.
bool model_names_match(const std::string &left, const std::string &right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (ascii_lower(left[i]) != ascii_lower(right[i])) {
            return false;
        }
    }
    return true;
}

void model_url_encode(const std::string &text, std::string *encoding, std::string *trace) {
    // Every byte but ASCII letters and digits becomes lowercase %xx: "a b" encodes as a%20b with
    // trace [a][%20][b].
    const std::string input = text.substr(0, text.find('\0')).substr(0, kept_text);
    encoding->clear();
    trace->clear();
    for (unsigned char byte : input) {
        std::string piece;
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
            (byte >= 'A' && byte <= 'Z')) {
            piece = std::string(1, static_cast<char>(byte));
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02x", byte);
            piece = hex;
        }
        *encoding += piece;
        *trace += "[" + piece + "]";
    }
}

void check_param_list(const ModelPairs &expected) {
    size_t index = 0;
    for (const struct cgi_param *node = cgi_request.params; node != nullptr; node = node->next) {
        // strnlen stops at the array's end, so an unterminated field is measured without reading
        // past it.
        const size_t name_length = strnlen(node->name, sizeof node->name);
        const size_t value_length = strnlen(node->value, sizeof node->value);
        if (name_length < 1 || name_length > kept_text) {
            fail("a stored name is empty or longer than 1022 bytes");
        }
        if (value_length < 1 || value_length > kept_text) {
            fail("a stored value is empty or longer than 1022 bytes");
        }
        if (index >= expected.size()) {
            fail("the list holds more pairs than the query");
        }
        if (expected[index].first != node->name || expected[index].second != node->value) {
            fail("a stored pair differs from the query's, or stands out of query order");
        }
        ++index;
    }
    if (index != expected.size()) {
        fail("the list holds fewer pairs than the query");
    }
}

bool model_multipart_boundary(const std::string &content_type, std::string *boundary) {
    size_t parameters_at;
    Parameters parameters;
    if (!model_type(content_type, "multipart/form-data", &parameters_at) ||
        !model_parameters(content_type, parameters_at, &parameters)) {
        return false;
    }
    const std::vector<std::string> boundaries = values_named(parameters, "boundary");
    if (boundaries.size() != 1) {
        return false;
    }
    *boundary = boundaries[0];
    // A space can only come from a quoted value, since an unquoted one stops at whitespace.
    return !boundary->empty() && boundary->size() <= MULTIPART_BOUNDARY_MAX &&
           boundary->back() != ' ' &&
           boundary->find_first_not_of(alphanumerics + "'()+_,-./:=? ") == std::string::npos;
}

RecordedParse model_multipart(const std::string &body, const std::string &boundary) {
    // Read as if a CRLF came first, so that the first delimiter needs none.
    const std::string text = "\r\n" + body;
    const std::string delimiter = "\r\n--" + boundary;
    RecordedParse parse;
    Delimiter found = next_delimiter(text, delimiter, 0);
    while (found.kind == OPENS) {
        RecordedPart part;
        size_t content_start;
        // A refused header block leaves found as OPENS, so no part is recorded and the status
        // becomes 400.
        if (!model_header_block(text, found.after, &part, &content_start)) {
            break;
        }
        found = next_delimiter(text, delimiter, content_start);
        // The content stops before the CRLF that begins the next delimiter.
        part.content = text.substr(content_start, found.at - content_start);
        // A part cut by BROKEN or BODY_ENDS is still recorded, unfinished, and ends the loop.
        part.ended = found.kind == OPENS || found.kind == CLOSES;
        parse.parts.push_back(part);
    }
    // Only a closing delimiter succeeds and bytes after it are ignored: boundary b, body
    // "--b\r\nContent-Disposition: form-data; name=x\r\n\r\nhi\r\n--b--" gives one ended part x
    // holding hi, status 0.
    parse.status = found.kind == CLOSES ? 0 : 400;
    return parse;
}
