// Internal to the toolkit: the one block of memory that holds everything the
// decoding of a form request writes, and how it is laid out.
//
// cgi_prepare_form() plans the block from the request's sizes, takes its
// memory, and copies the query string and the Cookie header into it. The
// decoding (form_decode, cgi/form_decode.h) then reads the body into it and
// decodes every text in place, into the fields and cookies of the block:
// it writes inside the block and nowhere else, and reads nothing but the
// layout, its inputs and standard input.
//
// The layout is the trusted half: written by the preparation, only read by
// the decoding. The block is the untrusted half. In the split mode the block
// is mapped MAP_SHARED and the decoding runs in a confined child; the parent
// keeps its own copy of the layout and of the decoding's inputs, which the
// child cannot reach, and checks the block against them before it uses any
// of it (cgi/form_check.h). What a decoding that returned 0 guarantees, and so what the parent
// checks:
//  - results.status is 0 (else it is the refusal: 400, 408, 413 or 500, and
//    nothing else of the block is to be used);
//  - results.body_received == layout.body_length (CONTENT_LENGTH);
//  - results.field_count <= field_capacity, results.upload_count <=
//    upload_capacity and results.cookie_count <= cookie_capacity;
//  - each of the first field_count fields has source CGI_FROM_QUERY, with
//    its name and value inside the query region, or CGI_FROM_BODY, inside
//    the body region (only for a body whose kind holds fields:
//    inputs.body_kind is not CGI_BODY_NONE), the query's fields first;
//  - a field's upload is null, but for the fields of a multipart body's file
//    parts: the k-th field (from 0) whose upload is not null points at
//    uploads[k], so that exactly upload_count fields have one, each its own,
//    in order; such a field's value is "" (value_length 0), inside the body
//    region;
//  - each of the first upload_count uploads has its filename of
//    filename_length bytes inside the body region, where, unlike every other
//    text, a '\0' may lie among the bytes (p[n] is '\0' all the same), and
//    its media_type inside the body region, of its strlen() bytes; the two
//    lengths and the field's name_length add up to less than
//    MULTIPART_HEADER_MAX (they come from one header block);
//  - uploads[0].offset is inputs.upload_start, and each next one's offset is
//    the one before's offset plus size: the files lie one after another in
//    upload_fd from where it stood at the preparation, and the last one ends
//    within the file's size; each size is at most inputs.file_bytes, and 0
//    when inputs.upload_fd is -1;
//  - each of the first cookie_count cookies has its name and value inside
//    the cookie region;
//  - "inside a region" for a text p of length n: region.text <= p, n <=
//    region.length and p - region.text <= region.length - n; p[n] is '\0'
//    and none of p[0] to p[n - 1] is (so the text ends in the region's own
//    last byte at the latest, which the preparation set to '\0'), but for
//    a field's value when inputs.nul_in_values is true, which may hold
//    '\0' bytes before p[n];
//  - a field's name and value hold at most field_bytes bytes each, and
//    there are at most limits.fields fields (field_capacity is never more);
//  - the parser and the read buffer are the decoding's own scratch: nothing
//    in them is to be read.
// A value may share its terminating NUL with its name ("a" without '=', and
// every file part, have the value "", pointing at the name's NUL).
#ifndef CGI_FORM_BLOCK_H
#define CGI_FORM_BLOCK_H

#include "cgi/cgi.h"
#include "cgi/multipart.h"

#include <stddef.h>

// What the decoding writes at the start of the block.
struct form_results {
    int status;           // 0, or the HTTP status of the refusal
    size_t body_received; // bytes of body read from standard input
    size_t field_count;   // fields stored, from the first
    size_t upload_count;  // uploads stored, from the first
    size_t cookie_count;  // cookies stored, from the first
};

// A text of the block: `length` bytes and a '\0' after them.
struct form_region {
    char *text;
    size_t length;
};

// The sizes a block is planned from.
struct form_sizes {
    size_t query_length;       // QUERY_STRING's bytes
    size_t body_length;        // CONTENT_LENGTH, within limits.body_bytes
    size_t text_length;        // the body region: body_length for an urlencoded
                               // body, the room for a multipart body's texts
                               // (cgi/form_multipart.h), else 0
    size_t cookie_length;      // HTTP_COOKIE's bytes
    size_t field_capacity;     // at most limits.fields
    size_t upload_capacity;    // the file parts a multipart body can hold, else 0
    size_t cookie_capacity;    // what the Cookie header can hold
    size_t read_buffer_length; // a multipart body's read buffer, else 0 (and then
                               // the block holds no parser either)
};

// Where each part of the block lies.
struct form_layout {
    char *base;
    size_t size;
    struct form_results *results; // at base
    struct form_region query;     // the copy of QUERY_STRING, decoded in place
    struct form_region body;      // an urlencoded body as read, decoded in place;
                                  // a multipart body's texts, written as they come
    struct form_region cookie;    // the copy of HTTP_COOKIE, parsed in place
    size_t body_length;           // the body's bytes to read: CONTENT_LENGTH
    struct cgi_field *fields;
    size_t field_capacity;
    struct cgi_upload *uploads;
    size_t upload_capacity;
    struct cgi_cookie *cookies;
    size_t cookie_capacity;
    struct multipart_parser *parser; // a multipart body's parser, else null
    char *read_buffer;               // what a multipart body is read into
    size_t read_buffer_length;
};

// The bytes a block of these sizes needs, or 0 when they overflow a size_t.
// The texts come first, then the arrays, so that a small request touches
// the fewest pages: the arrays are written from their start. The parser
// and the read buffer come last.
size_t form_block_size(const struct form_sizes *sizes);

// Lays out a block of form_block_size(sizes) bytes at `memory`, aligned for
// a pointer, with each region's closing '\0' in place. Copies nothing.
void form_block_place(struct form_layout *layout, char *memory, const struct form_sizes *sizes);

#endif
