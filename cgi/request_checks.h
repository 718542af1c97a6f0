// Internal to the toolkit: the checks cgi_prepare_form() makes on the CGI
// variables before it takes a request, each on a plain text, so that they
// can be driven without an environment.
#ifndef CGI_REQUEST_CHECKS_H
#define CGI_REQUEST_CHECKS_H

#include <stddef.h>

// What CONTENT_LENGTH says, by RFC 3875 section 4.1.2: 1*digit.
enum content_length_kind {
    CONTENT_LENGTH_ABSENT,    // unset or empty: no body announced
    CONTENT_LENGTH_VALID,     // digits alone, in *value
    CONTENT_LENGTH_TOO_LARGE, // digits alone, past an unsigned long long
    CONTENT_LENGTH_MALFORMED  // anything else: a sign, a space, hex
};

// Reads `text` (null when unset) by the grammar above. Leading zeros are
// digits ("007" is 7); a number of any length is read without overflow.
// `*value` is set only for CONTENT_LENGTH_VALID.
enum content_length_kind content_length_parse(const char *text, unsigned long long *value);

// The kind of body a CONTENT_TYPE announces: CGI_BODY_URLENCODED,
// CGI_BODY_MULTIPART, or CGI_BODY_NONE for any other or none. The media
// type (RFC 9110 section 8.3.1) is matched ignoring case, with optional
// spaces before it and parameters after a ';' (a charset, a boundary).
unsigned body_kind(const char *content_type);

// Whether `methods`, the program's list ("GET, HEAD, POST"), is one an Allow
// header can carry: 1 to 255 bytes, methods (HTTP tokens) separated by commas
// and spaces, at least one of them.
bool methods_list_valid(const char *methods);

// Whether `method` is one of `methods`, compared exactly: a method's name is
// case-sensitive (RFC 9110 section 9.1). An empty method is in no list.
bool method_listed(const char *method, const char *methods);

#endif
