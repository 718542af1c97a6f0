// Internal to the toolkit: a streaming parser of multipart/form-data bodies
// (RFC 7578, with the boundary rules of RFC 2046 section 5.1). It is fed the
// body in pieces of any size, keeps a fixed state (no allocation, no system
// call), and hands each part's headers and content to its handler as they
// come, so that a file part can go straight to a descriptor and memory does
// not grow with the body.
#ifndef CGI_MULTIPART_H
#define CGI_MULTIPART_H

#include <stddef.h>

enum {
    MULTIPART_BOUNDARY_MAX = 70, // RFC 2046: 1 to 70 characters
    MULTIPART_HEADER_MAX = 8192  // one part's header block, its CRLFs included
};

// A part's headers, as its handler sees them. The texts point into the
// parser's own buffer and hold until the next call that feeds it.
struct multipart_part {
    const char *name; // Content-Disposition: form-data; name="..."
    size_t name_length;
    const char *filename; // ...; filename="...", or null when there is none
    size_t filename_length;
    const char *media_type; // Content-Type, or "" when there is none
    size_t media_type_length;
};

// What the parser calls, in this order for each part: part_begins once,
// part_data for each piece of its content (possibly none), part_ends once.
// Each returns 0 to go on, or an HTTP status (413, say) that stops the
// parse: the feed then returns that status.
struct multipart_handler {
    void *context;
    int (*part_begins)(void *context, const struct multipart_part *part);
    int (*part_data)(void *context, const char *bytes, size_t length);
    int (*part_ends)(void *context);
};

// The state of one parse; fixed in size, owned by the caller, opaque.
struct multipart_parser {
    const struct multipart_handler *handler;
    char boundary[MULTIPART_BOUNDARY_MAX + 1];
    size_t boundary_length;
    int state;
    int status;
    size_t matched;
    char header[MULTIPART_HEADER_MAX];
    size_t header_length;
    char held[MULTIPART_BOUNDARY_MAX + 8];
    size_t held_length;
};

// Finds the boundary of a Content-Type value ("multipart/form-data;
// boundary=..." , quoted or not, the type matched ignoring case). Copies it
// into `boundary`, a buffer of MULTIPART_BOUNDARY_MAX + 1 bytes, with its
// length in `length`, and returns 0; or returns 400 when there is none, or it
// is empty, longer than 70 characters, of characters RFC 2046 does not allow,
// or its quote is not closed.
int multipart_boundary(const char *content_type, char *boundary, size_t *length);

// Starts a parse of a body with this boundary.
void multipart_start(struct multipart_parser *parser, const char *boundary, size_t length,
                     const struct multipart_handler *handler);

// Feeds the next `length` bytes of the body. Returns 0 to go on, or the
// status that ended the parse: 400 for a malformed body, or what a handler
// returned. After a status, further feeds return it again.
int multipart_feed(struct multipart_parser *parser, const char *bytes, size_t length);

// Ends the parse at the end of the body: 0 when the closing delimiter came,
// else 400 (or the status the parse already ended with).
int multipart_finish(struct multipart_parser *parser);

#endif
