// Internal to the toolkit: the cookies of a Cookie header, parsed in place.
#ifndef CGI_COOKIE_HEADER_H
#define CGI_COOKIE_HEADER_H

#include <stddef.h>

struct cgi_cookie;

// The cookies cookie_header_parse() finds in the `length` bytes of `text`.
size_t cookie_header_count(const char *text, size_t length);

// Parses the `length` bytes of `text`, followed by a '\0', as the Cookie
// header that RFC 6265 section 5.4 has user agents send ("a=1; b=2"), and
// leniently: the text is split on ';'; spaces and tabs around a pair, its
// name and its value are dropped; the name runs to the first '=' and the
// value, kept as sent (quotes included), is the rest. A pair without '=' or
// with an empty name is skipped. Ends each name and value with a '\0'
// written over the separator after it, and stores at most `capacity`
// cookies in header order. Returns how many it stored. Allocates nothing.
size_t cookie_header_parse(char *text, size_t length, struct cgi_cookie *cookies, size_t capacity);

#endif
