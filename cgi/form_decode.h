// Internal to the toolkit: the decoding of a form request, a function of
// its inputs and its block alone, so that the same code serves in the
// program and in the split mode's confined child.
#ifndef CGI_FORM_DECODE_H
#define CGI_FORM_DECODE_H

#include "cgi/form_block.h"
#include "cgi/multipart.h"

#include <stddef.h>

// What the preparation learned and the decoding needs besides the block.
struct form_inputs {
    int input;          // where the body is read from: standard input
    unsigned body_kind; // CGI_BODY_URLENCODED or CGI_BODY_MULTIPART, or
                        // CGI_BODY_NONE without a body
    size_t field_bytes; // limits.field_bytes
    bool nul_in_values; // limits.nul_allowed: a value may hold a '\0'
    // A multipart body's: its boundary, as multipart_boundary() gave it;
    // where its file parts go, limits.upload_fd (-1 takes only empty ones);
    // limits.file_bytes; and the descriptor's position at the preparation,
    // where the first file starts (0 for one that cannot seek).
    char boundary[MULTIPART_BOUNDARY_MAX + 1];
    size_t boundary_length;
    int upload_fd;
    size_t file_bytes;
    unsigned long long upload_start;
};

// Decodes the query string into the block's fields; reads the body,
// layout.body_length bytes from `inputs.input`, within the deadline's
// reading phase, and decodes it into the block's fields too: an urlencoded
// one read whole into the body region first, a multipart one streamed
// through the read buffer, its file parts written to inputs.upload_fd
// (cgi/form_multipart.h); then parses the Cookie header into the block's
// cookies. Writes the block's results (their status last), nothing else
// outside the block but the file parts, allocates nothing, and makes no
// system call but read, and write to the upload descriptor. Returns 0, or
// the status to refuse the request with: 400 for a body that ends early, a
// malformed multipart body, or a name or value with a '\0'; 413 for a
// name or value over field_bytes, more fields than the block holds or a
// file over file_bytes; 500 for a file part the descriptor did not take.
// (408, when the deadline passes, is the deadline's own: see
// cgi/deadline.h.)
int form_decode(const struct form_layout *layout, const struct form_inputs *inputs);

// Reads up to `length` bytes of `input` into `buffer`, again after EINTR,
// and returns how many came: 0 at the end of the input or on an error.
size_t form_read_some(int input, char *buffer, size_t length);

#endif
