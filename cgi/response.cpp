// The response's header block: the status line first, then the header
// lines, then the empty line, each ended by CRLF, through stdio on standard
// output. Every line is checked whole before any byte of it is written.
#include "cgi/cgi.h"

#include "cgi/output.h"
#include "cgi/response_body.h"
#include "cgi/status_reason.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// Where the header block stands: the status line is its first line, so
// nothing comes before it and the status cannot change once it is out.
enum class block_state { not_started, open, ended };
block_state header_block = block_state::not_started;

const char line_end[] = "\r\n";

int put_text(const char *text) {
    return cgi_write_output(text, strlen(text));
}

// The status line, "Status: 303 See Other": the one CGI field that every
// web server reads as the response's status.
int write_status_line(int code) {
    const char *reason = cgi_status_reason(code);
    char line[64];
    const int length = snprintf(line, sizeof line, "Status: %d %s\r\n", code,
                                reason != nullptr ? reason : "Unknown");
    header_block = block_state::open;
    return length > 0 && static_cast<size_t>(length) < sizeof line
               ? cgi_write_output(line, static_cast<size_t>(length))
               : -1;
}

// A header line written without a status first gets "Status: 200 OK".
int start_block() {
    return header_block == block_state::not_started ? write_status_line(200) : 0;
}

// Whether `text` is there and every byte of it is one that `accepted` takes.
bool every_byte(const char *text, bool (*accepted)(unsigned char)) {
    if (text == nullptr) {
        return false;
    }
    for (const char *byte = text; *byte != '\0'; ++byte) {
        if (!accepted(static_cast<unsigned char>(*byte))) {
            return false;
        }
    }
    return true;
}

// RFC 9110 section 5.6.2: a token is one or more of these.
bool is_token_character(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || (byte != '\0' && strchr("!#$%&'*+-.^_`|~", byte));
}

bool is_token(const char *text) {
    return text != nullptr && text[0] != '\0' && every_byte(text, is_token_character);
}

// A field value (RFC 9110 section 5.5) holds no control byte but the tab:
// with CR or LF refused, no header line can be cut in two.
bool is_field_value_byte(unsigned char byte) {
    return (byte >= 0x20 || byte == '\t') && byte != 0x7f;
}

// Visible ASCII but '\', which browsers read in a URL as '/'.
bool is_location_byte(unsigned char byte) {
    return byte >= 0x21 && byte <= 0x7e && byte != '\\';
}

// RFC 6265 section 4.1.1: a cookie value's bytes, visible ASCII but for
// DQUOTE, comma, semicolon and backslash.
bool is_cookie_octet(unsigned char byte) {
    return byte >= 0x21 && byte <= 0x7e && byte != '"' && byte != ',' && byte != ';' &&
           byte != '\\';
}

// RFC 6265 section 4.1.1: a path is any ASCII character but a control byte
// or ';'.
bool is_cookie_path_byte(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7e && byte != ';';
}

// "http://" or "https://", in any case: what follows, or null.
const char *after_web_scheme(const char *location) {
    static const char *const schemes[] = {"http://", "https://"};
    for (const char *scheme : schemes) {
        const size_t length = strlen(scheme);
        if (strncasecmp(location, scheme, length) == 0) {
            return location + length;
        }
    }
    return nullptr;
}

// A path of this site ("/cgi-bin/settings"), or an http or https URL with a
// host, in visible ASCII. A browser takes "//host/x" and "/\host/x" for
// another site.
bool is_location(const char *location) {
    if (!every_byte(location, is_location_byte)) {
        return false;
    }
    if (location[0] == '/') {
        return location[1] != '/';
    }
    const char *host = after_web_scheme(location);
    return host != nullptr && host[0] != '\0' && strchr("/?#", host[0]) == nullptr;
}

// Browsers drop a cookie with SameSite=None that is not Secure, without a
// word: refused here instead.
bool are_cookie_attributes(const struct cgi_cookie_attributes &attributes) {
    if (attributes.path != nullptr && !every_byte(attributes.path, is_cookie_path_byte)) {
        return false;
    }
    const char *same_site = attributes.same_site;
    if (same_site == nullptr) {
        return true;
    }
    if (strcmp(same_site, "None") == 0) {
        return attributes.secure != 0;
    }
    return strcmp(same_site, "Strict") == 0 || strcmp(same_site, "Lax") == 0;
}

// Each piece in order; the first that fails stops the line.
int write_cookie(const char *name, const char *value,
                 const struct cgi_cookie_attributes &attributes) {
    if (put_text("Set-Cookie: ") || put_text(name) || put_text("=") || put_text(value)) {
        return -1;
    }
    if (attributes.path != nullptr && (put_text("; Path=") || put_text(attributes.path))) {
        return -1;
    }
    char max_age[32];
    if (attributes.max_age >= 0 &&
        (snprintf(max_age, sizeof max_age, "; Max-Age=%lld", attributes.max_age) <= 0 ||
         put_text(max_age))) {
        return -1;
    }
    if ((attributes.secure && put_text("; Secure")) ||
        (attributes.http_only && put_text("; HttpOnly"))) {
        return -1;
    }
    if (attributes.same_site != nullptr &&
        (put_text("; SameSite=") || put_text(attributes.same_site))) {
        return -1;
    }
    return put_text(line_end);
}

// "Name: value" and its line end, after the status line when none was
// written yet.
int write_header_line(const char *name, const char *value) {
    return start_block() || put_text(name) || put_text(": ") || put_text(value) ||
                   put_text(line_end)
               ? -1
               : 0;
}

} // namespace

int cgi_body_allowed(void) {
    if (header_block == block_state::open) {
        return -1;
    }
    return cgi_http.head ? 0 : 1;
}

int cgi_status(int code) {
    if (header_block != block_state::not_started || code < 100 || code > 599) {
        return -1;
    }
    return write_status_line(code);
}

int cgi_header(const char *name, const char *value) {
    if (header_block == block_state::ended || !is_token(name) ||
        !every_byte(value, is_field_value_byte) || strcasecmp(name, "Status") == 0 ||
        (strcasecmp(name, "Location") == 0 && !is_location(value))) {
        return -1;
    }
    return write_header_line(name, value);
}

int cgi_redirect(int code, const char *location) {
    const bool is_redirect =
        code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (header_block != block_state::not_started || !is_redirect || !is_location(location)) {
        return -1;
    }
    return write_status_line(code) || write_header_line("Location", location) ? -1 : 0;
}

int cgi_set_cookie(const char *name, const char *value,
                   const struct cgi_cookie_attributes *attributes) {
    const struct cgi_cookie_attributes none = {nullptr, -1, 0, 0, nullptr};
    const struct cgi_cookie_attributes &chosen = attributes != nullptr ? *attributes : none;
    if (header_block == block_state::ended || !is_token(name) ||
        !every_byte(value, is_cookie_octet) || !are_cookie_attributes(chosen)) {
        return -1;
    }
    return start_block() || write_cookie(name, value, chosen) ? -1 : 0;
}

int cgi_end_headers(void) {
    if (header_block == block_state::ended) {
        return -1;
    }
    const bool failed = start_block() || put_text(line_end);
    header_block = block_state::ended;
    if (failed) {
        return -1;
    }
    return cgi_http.head ? 0 : 1;
}

int cgi_write(const void *bytes, size_t length) {
    const int allowed = cgi_body_allowed();
    if (allowed <= 0 || length == 0) {
        return allowed < 0 ? -1 : 0;
    }
    return bytes != nullptr ? cgi_write_output(static_cast<const char *>(bytes), length) : -1;
}

int cgi_print(const char *text) {
    return text != nullptr ? cgi_write(text, strlen(text)) : 0;
}

int cgi_printf(const char *format, ...) {
    const int allowed = cgi_body_allowed();
    if (allowed <= 0) {
        return allowed;
    }
    va_list arguments;
    va_start(arguments, format);
    const int result = cgi_format_output(format, arguments);
    va_end(arguments);
    return result;
}
