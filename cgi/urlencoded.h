// Internal to the toolkit: the fields of an urlencoded text (a query string,
// an application/x-www-form-urlencoded body), decoded in place.
#ifndef CGI_URLENCODED_H
#define CGI_URLENCODED_H

#include <stddef.h>

struct cgi_field;

// The fields stored so far, in an array that the preparation sized.
struct field_list {
    struct cgi_field *fields;
    size_t capacity;
    size_t count;
};

// The fields `length` bytes of `text` hold: its non-empty sequences between
// '&'. The decoding stores exactly these, or refuses the text.
size_t urlencoded_count_fields(const char *text, size_t length);

// The most fields any text of `length` bytes can hold: one byte each, and a
// '&' between two.
size_t urlencoded_most_fields(size_t length);

// Decodes the `length` bytes of `text`, followed by a '\0', as browsers
// send forms: the text is split on '&' and an empty sequence is skipped; a
// field's name runs to the first '=' and its value is everything after it
// (an '=' inside included), or "" without '='; '+' is a space and '%' with
// two hex digits that byte, while any other '%' stays as it is. An empty
// value is a field.
//
// Writes each name and value over its own raw bytes (decoding never makes a
// text longer), with a '\0' after it, and appends the fields, from `source`,
// to `list`. Returns 0, or refuses the text: 413 when a decoded name or
// value holds more than `field_bytes` bytes, or a field finds no room in
// the list; 400 when a name holds a '\0', raw or decoded, or a value does
// and `nul_in_values` is false, so that a stored one never does unless the
// program asked for it. Nothing is cut; after a refusal the text and the
// list hold what was decoded up to it. Allocates nothing, makes no system
// call.
int urlencoded_decode(char *text, size_t length, int source, size_t field_bytes, bool nul_in_values,
                      struct field_list *list);

#endif
