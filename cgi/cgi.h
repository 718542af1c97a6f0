/*
 * cgi.h - a tiny toolkit for CGI programs that serve one request per process.
 *
 * A CGI program calls cgi_read_request() once (or its two halves,
 * cgi_prepare_request() and cgi_decode_request()), then reads parameters with
 * cgi_get_param() and writes its response to standard output. Everything the
 * toolkit learns lives in the one record `cgi_request`, in static storage.
 * Texts are NUL-terminated byte strings; no character encoding is assumed.
 *
 * Example:
 *     cgi_read_request();
 *     const struct cgi_param *data = cgi_get_param("data", 1);
 *     printf("%s\n", data ? data->value : "");
 *
 * The header compiles as C99 or later and as C++; from C++ the names have
 * C linkage.
 */
#ifndef CGI_CGI_H
#define CGI_CGI_H

#include <stddef.h>
#include <sysexits.h>
#include <time.h>

#if defined(__cplusplus)
#define CGI_NORETURN [[noreturn]]
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define CGI_NORETURN _Noreturn
#else
#define CGI_NORETURN __attribute__((noreturn))
#endif

/* The request time is a 64-bit time_t on every target, so that it outlives
 * 2038 and `struct cgi_request` has the library's layout in every caller. A
 * 32-bit glibc gives that only with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64,
 * which `pkg-config --cflags cgi` and the CMake package's cgi::cgi pass on;
 * a caller compiled without them stops here. */
#define CGI_TIME_BITS_MESSAGE                                                                      \
    "cgi.h: time_t must have 64 bits: compile with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 "        \
    "(pkg-config --cflags cgi)"
#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(time_t) == 8, CGI_TIME_BITS_MESSAGE);
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(time_t) == 8, CGI_TIME_BITS_MESSAGE);
#else
/* Before C11 and C++11: an array of negative size when time_t is short. */
typedef char cgi_time_t_must_have_64_bits_compile_with_D_TIME_BITS_64_D_FILE_OFFSET_BITS_64
    [sizeof(time_t) == 8 ? 1 : -1];
#endif
#undef CGI_TIME_BITS_MESSAGE

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes. A text kept in a buffer holds at most its size minus 2
 * characters (1022 and 65534): every copy is bounded one below the size. */
enum {
    CGI_TEXT_SIZE = 1024,  /* a CGI variable, a parameter name or value */
    CGI_QUERY_SIZE = 65536 /* the copy of the query string */
};

/* Exit statuses: memory ran out while reading the request; the response
 * could not be written whole to standard output. */
enum { CGI_STATUS_OUT_OF_MEMORY = 4, CGI_STATUS_OUTPUT_FAILED = EX_IOERR };

/* One decoded parameter. Stored nodes always have a non-empty name and value
 * with no NUL byte inside. The nodes of a request lie in one block that the
 * toolkit owns and frees only when a new request is prepared. */
struct cgi_param {
    char name[CGI_TEXT_SIZE];  /* decoded name, 1 to 1022 bytes */
    char value[CGI_TEXT_SIZE]; /* decoded value, 1 to 1022 bytes */
    struct cgi_param *next;    /* the next parameter in query order, or null */
};

/* What the process knows of its request. Zero-filled at start, filled once by
 * cgi_read_request(), never changed afterwards. */
struct cgi_request {
    char server_name[CGI_TEXT_SIZE];   /* SERVER_NAME, cut to 1022 bytes */
    char script_name[CGI_TEXT_SIZE];   /* SCRIPT_NAME, cut to 1022 bytes */
    char remote_addr[CGI_TEXT_SIZE];   /* REMOTE_ADDR, cut to 1022 bytes */
    char query_string[CGI_QUERY_SIZE]; /* QUERY_STRING, cut to 65534 bytes */
    time_t request_time;               /* when the request was read */
    struct cgi_param *params;          /* first parameter, or null when none */
};

/* The one request record of the process. The type and the instance share the
 * name: write `cgi_request.params`, and `struct cgi_request` for the type. */
extern struct cgi_request cgi_request;

/*
 * Fills `cgi_request` from the environment: SERVER_NAME, SCRIPT_NAME,
 * REMOTE_ADDR and QUERY_STRING (an unset variable reads as empty), the time,
 * and the parameters decoded from the query string. Call it once, first. It
 * is cgi_prepare_request() followed by cgi_decode_request().
 *
 * The query string is a list of name=value pairs joined by '&'; '+' decodes to
 * a space and '%' with two hex digits to that byte, while any other '%' is
 * kept as it is. A pair ends at the first '&' after its '='; '=' and '&' are
 * separators only as raw bytes, never when written as escapes. A pair without
 * '=', a name or a value is dropped, and a decoded NUL ends a name or value.
 * Overlong texts are cut silently: each name and value to its first 1022
 * bytes, the query string to its first 65534.
 *
 * Reads no other variable and never reads standard input. When the parameters
 * cannot be allocated it does not return: it calls
 * cgi_fatal(CGI_STATUS_OUT_OF_MEMORY).
 */
void cgi_read_request(void);

/*
 * The first half of cgi_read_request(): everything that needs the system.
 * Captures the four variables, reads the clock, and allocates in one block
 * every node the query string can yield, counted by its separators ('=' ends
 * a name, '&' a value; a pair with an empty name or value takes no node).
 * Its pages are put in place here, and the kernel's answer checked, so that
 * decoding faults in no page. Leaves `params` null. When the block cannot be
 * allocated, or the kernel cannot give its pages, it does not return: it
 * calls cgi_fatal(CGI_STATUS_OUT_OF_MEMORY), so a request too large for the
 * memory it may use fails here, before anything is decoded.
 *
 * Called again, it starts afresh and frees the block of the previous call:
 * nodes found before are then gone.
 */
void cgi_prepare_request(void);

/*
 * The second half: decodes `cgi_request.query_string` into the prepared
 * block and links the list in `params`. Allocates nothing and makes no
 * system call, so a program may confine itself between the two halves to
 * calls that serve its answer alone (read, write, exit). It stores at most
 * the nodes prepared: change the query string in between and the pairs
 * beyond them are dropped.
 */
void cgi_decode_request(void);

/*
 * Returns the occurrence-th parameter named `name`, comparing the whole name
 * and ignoring the case of ASCII letters, or null when there are fewer.
 * Occurrences count from 1 in query order; 0 or below asks for the first.
 * The node is the toolkit's: read it, never free or change it.
 *
 * Example: cgi_get_param("id", 2) for "?id=7&ID=8" gives the node "ID" = "8".
 */
struct cgi_param *cgi_get_param(const char *name, int occurrence);

/*
 * Percent-encodes `text` for a URL into `out`, a buffer of `out_size` bytes,
 * and returns `out`. ASCII letters and digits stay as they are; every other
 * byte, '-', '_', '.', '~' and the space among them, becomes '%' and two
 * lower-case hex digits ("a b" gives "a%20b").
 *
 * Limits: only the first 1022 bytes of `text` are encoded, the encoding is cut
 * at 1023 characters (a last escape may be cut in the middle), and `out`
 * receives at most `out_size` - 1 of them. `out` is always NUL-terminated
 * when `out_size` is at least 1; with an `out_size` of 0 or below nothing is
 * written and `out` is returned untouched.
 *
 * It also writes a trace of every encoded piece, "[a][%20][b]", to standard
 * output, including pieces the limits leave out: a caller that is writing a
 * response there gets the trace inside it.
 */
char *cgi_url_encode(char *out, int out_size, const char *text);

/*
 * Writes a whole CGI error response to standard output,
 *     "Status: 500 Internal Server Error\n" "Content-type: text/plain\n" "\n"
 *     "Fatal Error\n",
 * so that the web server answers 500, and ends the process with exit status
 * `status` through exit(), which flushes standard output first. Meant for a
 * failure before any part of the response was written: after that, the
 * header block is already out and these bytes would land in the body.
 */
CGI_NORETURN void cgi_fatal(int status);

/* ======================================================================
 * Forms: the whole request and the whole response
 *
 * The calls above read the query string alone, into fixed 1 KiB fields, and
 * cut what does not fit. The calls below read the request as a browser
 * sends it: the CGI variables, the fields of the query string and of the
 * body (urlencoded or multipart), the cookies and the uploads; and they write
 * the response: a status, headers, cookies, redirects and an escaped body.
 * Their fields keep every byte or the request is refused with a clear HTTP
 * status: nothing is cut silently. Memory follows the input: the query
 * string, the body's text and some 48 bytes a field, never a fixed
 * kilobyte; uploaded files go to a descriptor and take none (below). Both
 * ways can serve in one program; they share nothing.
 *
 * A request lives in four steps:
 *     struct cgi_limits limits = cgi_default_limits();
 *     limits.bodies = CGI_BODY_URLENCODED;
 *     cgi_prepare_form(&limits);   // 1. every system call, every byte
 *     cgi_confine(NULL, 0);        // 2. from here: read, write and exit
 *     cgi_decode_form();           // 3. the body read and decoded
 *     cgi_status(200);             // 4. the answer
 *     cgi_header("Content-Type", "text/html; charset=utf-8");
 *     if (cgi_end_headers() == 1) cgi_print_html(cgi_field_value("user"));
 *     cgi_exit(0);
 *
 * A program that must save (a session, its settings, an upload) decodes in
 * a confined child instead, and goes on unconfined with what it checked:
 *     cgi_prepare_form(&limits);
 *     cgi_decode_form_in_child(NULL, 0);   // in place of steps 2 and 3
 *
 * Refusals. When a request cannot be served as the program asked, the
 * toolkit answers it whole and ends the process with CGI_STATUS_REFUSED:
 * "Status: NNN Reason" first, then a short text/plain body (none for HEAD).
 * A body left unread is read and dropped first, up to
 * cgi_limits.drain_bytes and within the deadline, since some hosts lose the
 * answer of a program that leaves its body unread.
 *     400 Bad Request             CONTENT_LENGTH not digits alone; a body
 *                                 shorter than it; a multipart body with
 *                                 no valid boundary, malformed or never
 *                                 closed (below); a decoded NUL in a name
 *                                 or value (values may keep one:
 *                                 nul_allowed), or in a file's media type
 *     405 Method Not Allowed      a method not in cgi_limits.methods, with
 *                                 "Allow: " and that list
 *     408 Request Timeout         the body still arriving at the deadline
 *     411 Length Required         a body announced without CONTENT_LENGTH
 *     413 Content Too Large       over one of cgi_limits' sizes or counts
 *     415 Unsupported Media Type  a body of a kind not in cgi_limits.bodies
 *     500 Internal Server Error   memory the request needs not given;
 *                                 limits.upload_fd not open for writing,
 *                                 or a write to it that failed (ENOSPC,
 *                                 EIO); in the split mode, a child that
 *                                 failed
 *
 * Multipart bodies (multipart/form-data, RFC 7578), when `bodies` has
 * CGI_BODY_MULTIPART. The boundary is 1 to 70 characters of RFC 2046's set,
 * quoted or not. A preamble before the first delimiter and an epilogue
 * after the closing one are read and ignored. Each part needs a
 * Content-Disposition of form-data with a non-empty name. A part with a
 * filename parameter is a file: its bytes go to limits.upload_fd by
 * write(2), through a fixed buffer, as they arrive, the files one after
 * another; its field's value is "" and its `upload` says where they went.
 * Every other part is a text field whose value is its content, as sent.
 * Lines end in CRLF: a bare LF or CR in a part's headers or after a
 * delimiter is refused with 400, while in content both are content, and
 * so is the boundary where it stands as no delimiter (not at a line's
 * start, or with other bytes after it). Other headers and parameters
 * (Content-Transfer-Encoding, filename*) are ignored. A refusal ends the
 * process, so the program never sees a file half written; but upload_fd
 * may hold part of one: open it as an unnamed file (O_TMPFILE) and give it
 * a name (linkat) only once the request is decoded, so that a refused
 * upload leaves nothing behind. The toolkit never uses a file name as a
 * path, nor opens anything.
 * ====================================================================== */

/* Exit statuses of a request the toolkit ended itself: refused with a 4xx
 * status; ended with 500 because the decoding child failed or handed back
 * something malformed (the split mode). Memory that runs out ends with
 * CGI_STATUS_OUT_OF_MEMORY, after a 500 response. */
enum { CGI_STATUS_REFUSED = EX_DATAERR, CGI_STATUS_CHILD_FAILED = EX_SOFTWARE };

/* Where a field came from; cgi_find_field() takes a combination. */
enum {
    CGI_FROM_QUERY = 1, /* the query string */
    CGI_FROM_BODY = 2,  /* the body: urlencoded, or a part of a multipart one */
    CGI_FROM_ANY = 3
};

/* The kinds of body a program takes: cgi_limits.bodies, a combination. */
enum {
    CGI_BODY_NONE = 0,
    CGI_BODY_URLENCODED = 1, /* application/x-www-form-urlencoded */
    CGI_BODY_MULTIPART = 2   /* multipart/form-data, with file uploads */
};

/* What a program takes, set before cgi_prepare_form(). Start from
 * cgi_default_limits() and change what differs: new fields may be added
 * here, and the defaults keep them safe. */
struct cgi_limits {
    const char *methods;       /* methods taken, "GET, HEAD, POST" by default;
                                  another is refused with 405 and this list.
                                  Method names, commas and spaces, at most
                                  255 bytes: another list gives 500 */
    unsigned bodies;           /* CGI_BODY_*: CGI_BODY_NONE by default */
    size_t body_bytes;         /* the longest body (CONTENT_LENGTH): 1 MiB */
    size_t fields;             /* fields of query and body, and multipart
                                  parts, together: 256 */
    size_t field_bytes;        /* one decoded name or value, one text part:
                                  64 KiB. A file's name and media type are
                                  bounded by their part's headers instead:
                                  8 KiB together */
    size_t file_bytes;         /* one uploaded file: 1 MiB */
    int upload_fd;             /* where file parts are written, opened for
                                  writing before cgi_prepare_form(): -1 by
                                  default, which takes only empty file
                                  parts (a file input left empty; any other
                                  is 413). Files start where it stands at
                                  cgi_prepare_form(): write nothing to it
                                  until decoded */
    unsigned deadline_seconds; /* seconds from cgi_prepare_form() by which
                                  the body must have been read, else 408:
                                  20; 0 sets none. By alarm(2), whose
                                  SIGALRM the toolkit takes: once the body
                                  is in, the signal does nothing */
    size_t drain_bytes;        /* a refused body is read and dropped up to
                                  this many bytes: 16 MiB */
    int nul_allowed;           /* 0 by default: a decoded NUL in a name or
                                  value refuses the request with 400. 1: a
                                  value keeps it and its whole length (a
                                  name never does), for a program that shows
                                  values back; it must then compare values
                                  by value_length, never strcmp() */
};

/* One uploaded file: where its bytes went. Example, the first file sent as
 * "firmware": cgi_find_field("firmware", CGI_FROM_BODY, 1)->upload */
struct cgi_upload {
    const char *filename;      /* as the client sent it (\" and \\ read as
                                  " and \), NUL-terminated; may be "", and
                                  may hold '/', '\', "..", quotes or even a
                                  NUL (never CR or LF): show it escaped,
                                  never use it as a path */
    size_t filename_length;    /* its bytes, up to an inner NUL and past */
    const char *media_type;    /* the part's Content-Type as sent, or "" */
    unsigned long long offset; /* where its bytes start in upload_fd: the
                                  first file at the descriptor's position
                                  (0 when just opened), each next one where
                                  the one before ends */
    unsigned long long size;   /* how many bytes it has there, all written */
};

/* One field of the query string or the body. Names and values are decoded
 * (urlencoded: '+' and "%XX"; multipart: a part's name as its quoted string,
 * its content as sent) and NUL-terminated, and never hold a NUL inside
 * (such a request is refused, unless limits.nul_allowed lets values keep
 * theirs), so strcmp() on them is safe. An empty value is a field: "a=&b"
 * gives the fields a and b, both with the value ""; an urlencoded name may
 * be empty too ("=v"), and "&&" between fields gives none. */
struct cgi_field {
    const char *name;                /* decoded name */
    const char *value;               /* decoded value; "" for a file part */
    size_t name_length;              /* strlen(name) */
    size_t value_length;             /* strlen(value) */
    int source;                      /* CGI_FROM_QUERY or CGI_FROM_BODY */
    const struct cgi_upload *upload; /* a file part's file, else null */
};

/* One cookie of the Cookie header, as the client sent it (not decoded). */
struct cgi_cookie {
    const char *name;
    const char *value;
    size_t name_length;
    size_t value_length;
};

/* The request as the form calls read it: the CGI variables (each "" when
 * unset, never null), filled by cgi_prepare_form(); the fields and cookies,
 * filled by cgi_decode_form() or cgi_decode_form_in_child(). Everything it
 * points to is the toolkit's and lives until the process ends: read it,
 * never change or free it. */
struct cgi_http {
    const char *request_method;        /* REQUEST_METHOD: "GET", "POST", ... */
    const char *query_string;          /* QUERY_STRING, whole */
    const char *content_type;          /* CONTENT_TYPE */
    const char *path_info;             /* PATH_INFO */
    const char *script_name;           /* SCRIPT_NAME */
    const char *server_name;           /* SERVER_NAME */
    const char *remote_addr;           /* REMOTE_ADDR */
    const char *remote_user;           /* REMOTE_USER */
    const char *http_host;             /* HTTP_HOST: the Host header */
    const char *http_cookie;           /* HTTP_COOKIE: the Cookie header */
    int https;                         /* 1 when HTTPS is "on" or "1", any case */
    int head;                          /* 1 for a HEAD request: no body is written */
    unsigned long long content_length; /* CONTENT_LENGTH, 0 when unset */
    const struct cgi_field *fields;    /* in request order: query first */
    size_t field_count;
    const struct cgi_cookie *cookies; /* in header order */
    size_t cookie_count;
};

/* The one form record of the process. */
extern struct cgi_http cgi_http;

/* The defaults above, for a program to change what differs.
 * Example: struct cgi_limits limits = cgi_default_limits(); */
struct cgi_limits cgi_default_limits(void);

/*
 * Step 1: reads the CGI variables into `cgi_http` (the one place the toolkit
 * reads the environment), checks the request against `limits` (copied: the
 * program may change its own afterwards), and prepares everything its
 * decoding needs: the memory, sized from the query string and
 * CONTENT_LENGTH (below); standard output's buffer, so that stdio works
 * once confined; and the deadline, by alarm(2). Reads no body.
 *
 * It checks, in this order, and refuses as listed above: the method (405),
 * CONTENT_LENGTH by its grammar, digits alone with no sign, space or hex,
 * and no overflow (400; digits past any size are 413), a body without it,
 * announced by Transfer-Encoding (411), a body over body_bytes (413), a
 * body of a kind not in `bodies` or of no type (415, matched ignoring case;
 * parameters such as charset allowed); then, for a multipart body, its
 * boundary (400: none or two, empty, over 70 characters, a character RFC
 * 2046 does not allow, an unclosed quote) and limits.upload_fd (500 when it
 * is not -1 and not open for writing). A CONTENT_LENGTH of 0, or none, is
 * no body, whatever the type. A body is only read as far as CONTENT_LENGTH
 * announces it: one without a valid length is never read. When the memory
 * cannot be had it answers 500 and ends with CGI_STATUS_OUT_OF_MEMORY. Call
 * it once, before any output.
 *
 * The memory is one block: the query string, the body and the Cookie
 * header, plus 48 bytes for each field the request can hold and 32 for each
 * cookie it holds (24 and 16 on 32-bit targets). A multipart body is not
 * kept: the block holds a parser of some 8 KiB, a read buffer of the body's
 * length up to 64 KiB, 88 bytes for each part it can hold (56 on 32-bit
 * targets) and their texts: at most CONTENT_LENGTH, and at most, for each
 * part that `fields` allows, the larger of 8 KiB (a file's header texts)
 * and a name (up to 8 KiB) and a value of field_bytes each. Its files take
 * nothing, so a program that takes large
 * files sets `fields` and `field_bytes` to what its form needs: with 4 of
 * 1 KiB, a request takes some 110 KiB whatever the file's size, where the
 * defaults let a body's texts take as much as the body. A block of up to
 * 16 KiB is taken from the toolkit's own static data, whose pages are given
 * as they are first written, like the stack's; a larger one is mapped with
 * its pages in place.
 *
 * Example: cgi_prepare_form(&limits);
 */
void cgi_prepare_form(const struct cgi_limits *limits);

/*
 * Step 3, once confined: reads exactly CONTENT_LENGTH bytes of body from
 * standard input (never more: some hosts hand over the client's socket),
 * and decodes the query string, the body and the Cookie header into
 * `cgi_http`. A multipart body is decoded as it is read, its files written
 * to limits.upload_fd as their bytes come. Makes no system call but read,
 * and write to upload_fd, and allocates nothing. A request it cannot take
 * is refused as listed above (400, 408, 413, 500), and it does not
 * return. Standard output is untouched until then: write the answer after
 * it. Without cgi_prepare_form() before it, it answers 500; called again,
 * it does nothing.
 *
 * Example: cgi_decode_form();
 */
void cgi_decode_form(void);

/*
 * Steps 2 and 3 in a child, for a program that must save: forks; the child
 * confines itself (keeping standard input, output and error, the `keep_count`
 * descriptors of `keep`, limits.upload_fd and a pipe of the toolkit's own),
 * reads and decodes the request into memory it shares with the parent, and
 * ends. It writes nothing to standard output: only the parent answers. The
 * parent waits for it, asleep, until the deadline (limits.deadline_seconds
 * from cgi_prepare_form(), and some 1.5 s of grace for the child's own 408;
 * with no deadline, as long as the child runs), then kills a child still
 * running and reaps it, and checks everything it
 * got before it trusts any of it: the child's exit, every pointer inside the
 * shared memory, every text terminated within it, every count within the
 * limits, every upload within the file. Then it returns, unconfined, with
 * `cgi_http` filled and its alarm disarmed: the program goes on to do its
 * work, with every system call. A request the child refused is answered by
 * the parent as listed above (the child read and dropped the body; the
 * parent reads none of it); a child that died, hung past the deadline or
 * handed back anything malformed gives 500 and CGI_STATUS_CHILD_FAILED.
 * Either way it does not return, and nothing the program would have done
 * is done: the process ends by the exit call, without its exit handlers.
 *
 * The shared memory is mapped here, of the size cgi_prepare_form() planned
 * (its own block is left unused): a failure answers 500 and ends with
 * CGI_STATUS_OUT_OF_MEMORY. While the child lives, SIGCHLD is blocked and
 * its action the default, so that the child's exit status is the toolkit's
 * whatever the program set (SIG_IGN, a handler that reaps); both are
 * restored before it returns, and a SIGCHLD that came meanwhile then
 * reaches the program's handler, which may find nothing left to reap. The
 * child runs on the CPU the call was made on (the program's own CPUs are
 * restored as soon as it is forked), which halves the mode's cost. Call
 * it in place of cgi_confine() and cgi_decode_form(), never after them:
 * called again, or after cgi_decode_form(), it does nothing; without
 * cgi_prepare_form() before it, it answers 500.
 *
 * Example: cgi_decode_form_in_child(NULL, 0);
 */
void cgi_decode_form_in_child(const int *keep, size_t keep_count);

/*
 * Returns the occurrence-th field named `name` (compared exactly, case
 * included) among those from `sources` (CGI_FROM_QUERY, CGI_FROM_BODY or
 * both), counting from 1 in request order, or null when there are fewer
 * (or `occurrence` is below 1, or `name` null).
 *
 * Example: cgi_find_field("services", CGI_FROM_BODY, 2)
 */
const struct cgi_field *cgi_find_field(const char *name, int sources, int occurrence);

/*
 * The value of the first field named `name` from anywhere, or null when there
 * is none. "" is a field sent empty, null one not sent.
 *
 * Example: const char *user = cgi_field_value("user");
 */
const char *cgi_field_value(const char *name);

/*
 * The value of the first cookie named `name` (compared exactly: "sid" is
 * never "xsid" nor "SID"), as sent, or null.
 *
 * Example: const char *session = cgi_cookie("session");
 */
const char *cgi_cookie(const char *name);

/*
 * The request header `name` as the web server passed it (HTTP_ and the name
 * in capitals, '-' as '_'), or null when it did not. Names compared ignoring
 * case; a name that is no HTTP token gives null.
 *
 * Example: cgi_request_header("User-Agent")
 */
const char *cgi_request_header(const char *name);

/*
 * A variable of the environment the web server set for the program (one the
 * fields above do not name, such as one set in the server's configuration),
 * or null when unset. The client sets none but HTTP_ ones.
 *
 * Example: cgi_variable("DOCUMENT_ROOT")
 */
const char *cgi_variable(const char *name);

/*
 * Ends the request with a whole response of the toolkit's: "Status: NNN
 * Reason", for 405 an "Allow: " header with `allow`, and the reason as a
 * text/plain body (none for HEAD). Reads and drops a body left unread first,
 * as above (none without cgi_prepare_form() before it). Call it before any
 * header of the program's: it writes by write(2), past stdio's buffer. It
 * ends the process with CGI_STATUS_REFUSED (CGI_STATUS_CHILD_FAILED for
 * 5xx). `status` is 400 to 599; another, or a 405 whose `allow` is no list
 * of methods, gives 500.
 *
 * Example: cgi_refuse(405, "GET, HEAD");
 */
CGI_NORETURN void cgi_refuse(int status, const char *allow);

/* ---------------------------------------------------------------- the response
 *
 * The response goes to standard output through stdio, so a program may mix
 * these calls with printf(). Header lines end in CRLF. The status line comes
 * first: cgi_status() or cgi_redirect() writes it, else the first header
 * call writes "Status: 200 OK". For HEAD (cgi_http.head), cgi_end_headers()
 * returns 0 and the body calls below write nothing: a program that writes
 * its body with printf() must test that itself. Each call returns 0 when
 * done, -1 when refused (nothing written) or when a write failed. The
 * toolkit writes standard output's buffer (64 KiB) out itself, by write(2),
 * once its calls fill it past half and at cgi_exit(), which reports a failed
 * write in its exit status. The calls allocate nothing and make no system
 * call but write: they serve confined.
 */

/* Writes the status line, "Status: 303 See Other", first and once: refused
 * after any header line. `code` is 100 to 599 (a known reason is added, else
 * "Unknown").
 * Example: cgi_status(404); */
int cgi_status(int code);

/* Writes "Name: value". Refused when the name is no HTTP token (RFC 9110:
 * letters, digits and !#$%&'*+-.^_`|~, at least one), when the value holds
 * CR, LF, NUL or another control byte (a tab passes), so that no header can
 * be injected; after cgi_end_headers(); for the name Status (cgi_status()
 * writes it); and for a Location that cgi_redirect() would refuse.
 * Example: cgi_header("Content-Type", "application/json"); */
int cgi_header(const char *name, const char *value);

/* Writes the status line of `code` (301, 302, 303, 307 or 308) and
 * "Location", in place of cgi_status(), so before any header line. A
 * location is a path ("/cgi-bin/settings", never "//host" nor "/\host") or
 * an http or https URL with a host, of visible ASCII without '\' (escape
 * the rest with cgi_encode_url_component()); anything else is refused. End
 * the header block after it (cgi_set_cookie() may come between).
 * Example: cgi_redirect(303, "/cgi-bin/settings"); */
int cgi_redirect(int code, const char *location);

/* Attributes of a cookie set by cgi_set_cookie(); zero-filled gives none
 * but Max-Age=0, so start from CGI_COOKIE_SESSION. A null pointer in their
 * place gives none at all. */
struct cgi_cookie_attributes {
    const char *path;      /* Path=, or null */
    long long max_age;     /* Max-Age= in seconds; 0 removes the cookie;
                              below 0, none: the cookie lasts the session */
    int secure;            /* Secure: sent over https alone */
    int http_only;         /* HttpOnly: hidden from scripts */
    const char *same_site; /* "Strict", "Lax" or "None" (with Secure alone,
                              as browsers drop it without), or null */
};
#define CGI_COOKIE_SESSION                                                                         \
    { "/", -1, 0, 1, "Strict" }

/* Writes "Set-Cookie: name=value" and the attributes, in this order:
 * "; Path=/; Max-Age=60; Secure; HttpOnly; SameSite=Strict". The name must
 * be an HTTP token, the value cookie octets (RFC 6265: visible ASCII but
 * DQUOTE, comma, semicolon and backslash; may be empty), the path ASCII
 * without ';' or a control byte; anything else is refused, as after
 * cgi_end_headers(). The value is written as it is: encode what is not
 * cookie octets (cgi_encode_url_component() does).
 * Example: struct cgi_cookie_attributes a = CGI_COOKIE_SESSION;
 *          cgi_set_cookie("session", token, &a); */
int cgi_set_cookie(const char *name, const char *value, const struct cgi_cookie_attributes *a);

/* Ends the header block with an empty line, after "Status: 200 OK" when
 * nothing came before. Returns 1 when a body is to follow, 0 for HEAD (or -1
 * when refused: already ended, or stdio failed).
 * Example: if (cgi_end_headers() == 1) cgi_print("done\n"); */
int cgi_end_headers(void);

/* The body: bytes as they are, a text, a format (printf's; once confined,
 * no floating point or wide characters, which may allocate; one format of
 * more than 64 KiB is refused). Nothing for HEAD, with 0. Refused between a
 * header call and cgi_end_headers(), where the bytes would land among the
 * headers; a header block written by printf() is the program's, and not
 * looked at. A null text writes nothing.
 * Example: cgi_printf("%zu bytes\n", size); */
int cgi_write(const void *bytes, size_t length);
int cgi_print(const char *text);
int cgi_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The body, escaped for HTML text or a quoted attribute: & < > " ' become
 * &amp; &lt; &gt; &quot; &#39; and a NUL U+FFFD; other bytes pass as they
 * are (the page's charset says how to read them). A null text writes
 * nothing. Nothing for HEAD, as above.
 * Example: cgi_print_html(cgi_field_value("hostname")); */
int cgi_print_html(const char *text);
int cgi_write_html(const char *bytes, size_t length);

/* The body, as a JSON string with its quotes, in UTF-8: '"' and '\\' as
 * \" and \\, control bytes as \n, \t... or \u00XX, '<', '>' and '&' as
 * \u003c, \u003e and \u0026 and U+2028 and U+2029 as \u2028 and \u2029
 * (safe inside a script element), and every byte that is not part of
 * well-formed UTF-8 (an overlong form, a surrogate, a code point beyond
 * U+10FFFF, a cut sequence) as U+FFFD, one for each longest ill-formed
 * piece. A null pointer writes "". Nothing for HEAD, as above.
 * Example: cgi_write_json_string(path, strlen(path)); */
int cgi_write_json_string(const char *bytes, size_t length);

/*
 * Percent-encodes `length` bytes of `bytes` as one URL component into
 * `out`, `out_size` bytes: RFC 3986's unreserved characters (letters,
 * digits, '-', '.', '_', '~') stay, every other byte becomes '%' and two
 * capital hex digits, so a NUL among the bytes is "%00". Returns the length
 * written, without the NUL; when it does not fit (it needs up to three times
 * `length` plus 1), -1 and `out` holds "" (when out_size is at least 1): it
 * never cuts. Writes nothing else anywhere.
 * Example: cgi_encode_url_component(out, sizeof out, "a b", 3) gives "a%20b".
 */
long cgi_encode_url_component(char *out, size_t out_size, const char *bytes, size_t length);

/* ------------------------------------------------------------ confinement */

/*
 * Step 2: closes every descriptor above 2 but the `keep_count` named in
 * `keep` (an upload's file, a pipe: never any other; a negative one, 0, 1 or
 * 2 there changes nothing; null keeps none), then leaves the process the
 * system calls read, write, exit and rt_sigreturn alone, by seccomp's strict
 * mode; any other kills it. Where a filter of the host makes the kernel
 * refuse strict mode, it stacks a filter with the same policy. Before that
 * it makes standard output's stdio buffer ready, as cgi_prepare_form() does,
 * and registers the exit handler below. Returns 0 once confined; where both
 * are refused, or a descriptor cannot be closed (the confinement is then in
 * place all the same), it goes on, says why in one line on standard error
 * that starts with the program's name ("handler: running unconfined: ..."),
 * and returns -1. Built without confinement (CGI_CONFINE off, as the
 * sanitizer, valgrind and fuzz builds are), it closes nothing and returns 0.
 *
 * What it means for the program, from then on:
 * - no allocation (malloc, new), no file opened, no clock read by a system
 *   call, no sleep: prepare them before;
 * - stdio on standard output works, through the toolkit's 64 KiB buffer put
 *   in place here, which the toolkit writes out itself by write(2); printf()
 *   without floating point or wide characters. musl's stdio writes by
 *   writev, which strict mode kills, whenever its buffer fills or on
 *   fflush(stdout): on musl, keep what printf() and fwrite() add in a row,
 *   with no call of the toolkit's between, under 32 KiB, and never call
 *   fflush(stdout) (glibc's stdio writes by write, and has no such limit);
 * - end with cgi_exit(). exit() and returning from main end by exit_group,
 *   which strict mode kills; as a safety net the toolkit then writes
 *   standard output out and ends by the exit call itself, with the status on
 *   glibc and with 0 elsewhere (CGI_STATUS_OUTPUT_FAILED when the write
 *   fails). Exit handlers and destructors may then not all run, and other
 *   streams are not flushed.
 *
 * Example: cgi_confine(&upload, 1);
 */
int cgi_confine(const int *keep, size_t keep_count);

/*
 * Writes standard output out and ends the process with `status`: confined, by
 * the exit call, which strict mode allows (exit() ends by exit_group, which
 * it kills); unconfined, by exit(), so that exit handlers run. A write of
 * standard output that failed, now or before, turns a status of 0 into
 * CGI_STATUS_OUTPUT_FAILED.
 *
 * Example: cgi_exit(0);
 */
CGI_NORETURN void cgi_exit(int status);

#ifdef __cplusplus
}
#endif

#endif
