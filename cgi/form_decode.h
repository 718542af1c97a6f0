// Internal to the toolkit: the decoding of a form request, a function of
// its inputs and its block alone, so that the same code serves in the
// program and in the split mode's confined child.
#ifndef CGI_FORM_DECODE_H
#define CGI_FORM_DECODE_H

#include "cgi/form_block.h"

#include <stddef.h>

// What the preparation learned and the decoding needs besides the block.
struct form_inputs {
    int input;          // where the body is read from: standard input
    unsigned body_kind; // CGI_BODY_URLENCODED, or CGI_BODY_NONE without a body
    size_t field_bytes; // limits.field_bytes
    bool nul_in_values; // limits.nul_allowed: a value may hold a '\0'
};

// Reads the body, body.length bytes, from `inputs.input` into the block,
// within the deadline's reading phase; then decodes the query string and
// the body into the block's fields, and parses the Cookie header into its
// cookies. Writes the block's results (their status last) and nothing
// outside the block, allocates nothing, and makes no system call but read.
// Returns 0, or the status to refuse the request with: 400 for a body that
// ends early or a name or value with a '\0', 413 for a name or value over
// field_bytes or more fields than the block holds. (408, when the deadline
// passes, is the deadline's own: see cgi/deadline.h.)
int form_decode(const struct form_layout *layout, const struct form_inputs *inputs);

#endif
