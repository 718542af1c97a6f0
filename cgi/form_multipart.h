// Internal to the toolkit: a multipart/form-data body decoded into the
// request's block as it streams in, through the parser of cgi/multipart.h.
//
// Its text parts become fields (source CGI_FROM_BODY), their names and
// values stored one after another in the block's body region, each followed
// by a '\0'. Its file parts (those with a filename parameter) become a field
// whose value is "" and whose upload points at a cgi_upload of the block;
// their names, file names and media types are stored in the body region,
// and their content goes straight from the read buffer to the upload
// descriptor by write(2), the files one after another. Nothing of a body
// is kept but these texts: memory does not grow with the files.
#ifndef CGI_FORM_MULTIPART_H
#define CGI_FORM_MULTIPART_H

#include "cgi/form_block.h"
#include "cgi/form_decode.h"
#include "cgi/urlencoded.h"

#include <stddef.h>

// The most parts a body of `body_length` bytes can hold, as the parser reads
// them: each takes at least the bytes of its delimiter line, of a
// Content-Disposition with a name, and of the empty line after its headers.
size_t form_multipart_most_parts(size_t body_length);

// The bytes of the body region that `parts` parts can fill: a text part's
// name and value, each of at most field_bytes, or a file part's name, file
// name and media type, together within its header block of at most
// MULTIPART_HEADER_MAX bytes; each text with its '\0'. SIZE_MAX when it
// overflows. The preparation takes the smaller of this and the body's
// length, which also holds every text, since each is stored in fewer bytes
// than it takes in the body.
size_t form_multipart_text_bytes(size_t parts, size_t field_bytes);

// The read buffer of a body of `body_length` bytes: its length, up to
// 64 KiB, the most read in one call, whatever the body's size.
size_t form_multipart_read_buffer_length(size_t body_length);

// Reads the body, layout.body_length bytes of inputs.input, exactly, into
// the read buffer, in the deadline's reading phase, and feeds it to the
// parser; appends each part's field to `list`, and each file part's upload
// to the block's uploads. Counts the body read in results.body_received and
// the uploads in results.upload_count. Returns 0, or the status to refuse
// the request with:
// - 400: a body shorter than announced, a malformed one (cgi/multipart.h),
//   a '\0' in a part's name, a file's media type, or a text part's value
//   unless inputs.nul_in_values lets it keep one;
// - 413: a name or text value over field_bytes, a part past the list's
//   capacity, a file over file_bytes, or any byte of a file when the upload
//   descriptor is -1;
// - 500: a write to the upload descriptor that failed (ENOSPC, EIO...).
// A name or value is refused at its first byte that breaks a rule, so that
// the status does not depend on how the body came in pieces. After a
// refusal the upload descriptor may hold part of a file: the request ends
// there, and no program sees it.
int form_multipart_decode(const struct form_layout *layout, const struct form_inputs *inputs,
                          struct field_list *list, struct form_results *results);

#endif
