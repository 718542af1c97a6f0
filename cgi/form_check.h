// Internal to the toolkit: the split mode's check of a block that a
// decoding in another process wrote, before the parent uses any of it.
//
// The block is untrusted: the child that wrote it decoded hostile bytes,
// and may have been made to write anything anywhere in it. The layout is the
// parent's own copy, written by the preparation, which the child cannot
// reach: every region and array is taken from it, never from the block.
// The check follows the list of form_block.h, rule by rule:
//  - the status is 0, or a refusal (400, 408 or 413), of which nothing more
//    is read;
//  - body_received is the whole body;
//  - the counts are within the arrays the layout holds;
//  - each field: its source is the query or the body (the latter only for
//    a body of a kind that holds fields), the query's fields first; its
//    name and value lie inside its source's region, hold at most
//    field_bytes bytes and end with a '\0' at their length, with none
//    before it (a value may hold some when the program allows it); its
//    upload is null, or, for the k-th field that has one, the uploads
//    array's element k, with the value "", so that exactly upload_count
//    fields have one;
//  - each upload: its file name (which may hold '\0') and media type lie
//    inside the body region, no longer than one part's header block; its
//    offset is where the one before it ended (the first: where the
//    descriptor stood at the preparation), its size at most file_bytes (0
//    without a descriptor), and the last ends within the file's size;
//  - each cookie: its name and value lie inside the cookie region and end
//    with a '\0' at their length, with none before it.
#ifndef CGI_FORM_CHECK_H
#define CGI_FORM_CHECK_H

#include "cgi/form_block.h"
#include "cgi/form_decode.h"

// Returns the status the decoding ended with (0, or 400, 408 or 413 for a
// refusal) when the block at `layout` keeps every rule above for `inputs`,
// or -1 when it breaks one. Reads the block's results once, into a copy, and
// each field and cookie once, into a copy, before it checks them. Reads
// nothing outside the layout's block and the program's own memory, makes no
// system call, and writes nothing. `file_size` is the upload descriptor's
// size, as the parent found it once the child had ended (0 without one).
int form_check_block(const struct form_layout *layout, const struct form_inputs *inputs,
                     unsigned long long file_size);

#endif
