// Internal to the toolkit: a streaming parser of multipart/form-data bodies
// (RFC 7578, with the boundary rules of RFC 2046 section 5.1). It is fed the
// body in pieces of any size, keeps a fixed state (no allocation, no system
// call), and hands each part's headers and content to its handler as they
// come, so that a file part can go straight to a descriptor and memory does
// not grow with the body.
//
// The body it takes: an optional preamble, then parts, each opened by a
// delimiter (CRLF "--" boundary, the first one also at the very start without
// its CRLF) and a line end, then the close delimiter (the same followed by
// "--") and an epilogue, both ignored past it. Spaces and tabs may pad a
// delimiter's line before its CRLF. The boundary inside content, when not
// followed as a delimiter is ("--boundaryX", "--boundary-X", or not at a
// line's start), is content.
//
// What it refuses with 400, since a sender that follows the RFCs never
// writes it and each is a place where two parsers could read one body two
// ways:
// - a bare LF or a bare CR in a header block or after a delimiter (a
//   delimiter followed by space, tab or CR is taken as one: its line must
//   end in CRLF); in content, they are content;
// - a header block over MULTIPART_HEADER_MAX bytes, a line folded onto the
//   one before (starting with space or tab), a line with no ':' or a name
//   that is no token, a part with no Content-Disposition or two, or two
//   Content-Types;
// - a Content-Disposition that is not "form-data", has no name or an empty
//   one, names a parameter twice, or breaks the parameter grammar;
// - a body that ends before the close delimiter, in a header block included.
//
// Parameter values are quoted strings or unquoted runs up to ';' or
// whitespace. In a quoted string \" and \\ stand for '"' and '\'; any other
// backslash is kept as it is, since browsers send a backslash in a file name
// unescaped ("a\b.txt"). Every other byte but CR and LF is kept: a file name
// may hold NUL or '/'. Content-Type is kept as sent, less the whitespace
// around it. Other headers and parameters (filename* among them) are
// ignored, and names of headers and parameters compare ignoring case.
#ifndef CGI_MULTIPART_H
#define CGI_MULTIPART_H

#include <stddef.h>

enum {
    MULTIPART_BOUNDARY_MAX = 70, // RFC 2046: 1 to 70 characters
    MULTIPART_HEADER_MAX = 8192  // one part's header block, its CRLFs included
};

// A part's headers, as its handler sees them. The texts are NUL-terminated
// (a file name may hold a NUL of its own: use its length) and point into the
// parser's own buffer; they hold until part_ends returns.
struct multipart_part {
    const char *name; // Content-Disposition: form-data; name="...", never empty
    size_t name_length;
    const char *filename; // ...; filename="...", or null when there is none
    size_t filename_length;
    const char *media_type; // Content-Type, or "" when there is none
    size_t media_type_length;
};

// What the parser calls, in this order for each part: part_begins once,
// part_data for each piece of its content (possibly none; never an empty
// one), part_ends once. Each returns 0 to go on, or an HTTP status (413,
// say) that stops the parse: the feed then returns that status and nothing
// more is called. All three must be set.
struct multipart_handler {
    void *context;
    int (*part_begins)(void *context, const struct multipart_part *part);
    int (*part_data)(void *context, const char *bytes, size_t length);
    int (*part_ends)(void *context);
};

// The state of one parse; fixed in size (a little over 8 KiB), owned by the
// caller, opaque. The parser holds back at most 75 bytes of content at a
// time (a delimiter and a '-' after it, which may yet prove to be content):
// they are the delimiter's own, so it keeps a count of them, not a copy.
struct multipart_parser {
    const struct multipart_handler *handler;
    char delimiter[MULTIPART_BOUNDARY_MAX + 5]; // CRLF "--" boundary "-"
    size_t delimiter_length;                    // without the last '-'
    int state;
    int status;
    int in_part;    // a part's content is being read, not the preamble
    size_t matched; // bytes of `delimiter` seen and held back
    char header[MULTIPART_HEADER_MAX];
    size_t header_length; // bytes kept in `header`: the lines of use
    size_t header_bytes;  // bytes of the block read, CRLFs included
    size_t line_start;    // where the line being read starts in `header`
    int has_disposition;
    int has_media_type;
    struct multipart_part part;
};

// Finds the boundary of a Content-Type value ("multipart/form-data;
// boundary=..." , quoted or not, the type and the parameter names matched
// ignoring case). Copies it into `boundary`, a buffer of
// MULTIPART_BOUNDARY_MAX + 1 bytes, NUL-terminated, with its length in
// `length`, and returns 0; or returns 400 when the type is another, the
// parameters break their grammar, there is no boundary or two, or it is
// empty, longer than 70 characters, of characters RFC 2046 does not allow,
// ends in a space, or its quote is not closed. Reads the value no further
// than its NUL.
//
// Example: multipart_boundary(cgi_http.content_type, boundary, &length)
int multipart_boundary(const char *content_type, char *boundary, size_t *length);

// Starts a parse of a body with this boundary (one multipart_boundary gave).
// A boundary it would refuse makes every feed return 400.
void multipart_start(struct multipart_parser *parser, const char *boundary, size_t length,
                     const struct multipart_handler *handler);

// Feeds the next `length` bytes of the body. Returns 0 to go on, or the
// status that ended the parse: 400 for a malformed body, or what a handler
// returned. After a status, further feeds return it again. Reads no byte
// past `length`, and keeps none of them past its return but the header
// lines of the part being read.
int multipart_feed(struct multipart_parser *parser, const char *bytes, size_t length);

// Ends the parse at the end of the body: 0 when the closing delimiter came,
// else 400 (or the status the parse already ended with). Content still held
// back is not handed over: the body is refused.
int multipart_finish(struct multipart_parser *parser);

#endif
