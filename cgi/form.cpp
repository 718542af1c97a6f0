#include "cgi/cgi.h"

#include "cgi/cookie_header.h"
#include "cgi/deadline.h"
#include "cgi/environment.h"
#include "cgi/form_block.h"
#include "cgi/form_decode.h"
#include "cgi/form_multipart.h"
#include "cgi/form_state.h"
#include "cgi/memory_block.h"
#include "cgi/multipart.h"
#include "cgi/output.h"
#include "cgi/refusal.h"
#include "cgi/request_checks.h"
#include "cgi/urlencoded.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A block that fits here is taken from the program's own zero-filled data
// instead of a new mapping: a small request then touches one page or two of
// it, each a page fault, where a mapping costs two system calls and a fault
// for each of its pages. Like the stack, these pages are given as they are
// first written; a larger block is mapped with every page in place.
alignas(16) char small_block[16384];

// The 408 answer, written by the deadline's handler if the body stops
// arriving: formatted beforehand, since the handler may not format.
char timeout_answer[128];

// HTTPS is "on" (Apache, lighttpd, nginx) or "1" by custom; any case.
bool is_on(const char *text) {
    return strcasecmp(text, "on") == 0 || strcmp(text, "1") == 0;
}

// The variables the preparation reads, found in one pass.
enum variable {
    REQUEST_METHOD,
    QUERY_STRING,
    CONTENT_TYPE,
    CONTENT_LENGTH,
    PATH_INFO,
    SCRIPT_NAME,
    SERVER_NAME,
    REMOTE_ADDR,
    REMOTE_USER,
    HTTP_HOST,
    HTTP_COOKIE,
    HTTPS,
    HTTP_TRANSFER_ENCODING,
    VARIABLES
};

const char *const variable_names[VARIABLES] = {
    "REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE",          "CONTENT_LENGTH", "PATH_INFO",
    "SCRIPT_NAME",    "SERVER_NAME",  "REMOTE_ADDR",           "REMOTE_USER",    "HTTP_HOST",
    "HTTP_COOKIE",    "HTTPS",        "HTTP_TRANSFER_ENCODING"};

// The two variables the checks read besides cgi_http's; "" when unset.
struct body_variables {
    const char *content_length;
    const char *transfer_encoding;
};

// Fills cgi_http's variables, each "" when unset.
struct body_variables read_variables() {
    const char *values[VARIABLES];
    cgi_environment_values(variable_names, values, VARIABLES);
    for (const char *&value : values) {
        value = value != nullptr ? value : "";
    }
    cgi_http.request_method = values[REQUEST_METHOD];
    cgi_http.query_string = values[QUERY_STRING];
    cgi_http.content_type = values[CONTENT_TYPE];
    cgi_http.path_info = values[PATH_INFO];
    cgi_http.script_name = values[SCRIPT_NAME];
    cgi_http.server_name = values[SERVER_NAME];
    cgi_http.remote_addr = values[REMOTE_ADDR];
    cgi_http.remote_user = values[REMOTE_USER];
    cgi_http.http_host = values[HTTP_HOST];
    cgi_http.http_cookie = values[HTTP_COOKIE];
    cgi_http.https = is_on(values[HTTPS]) ? 1 : 0;
    cgi_http.head = strcmp(cgi_http.request_method, "HEAD") == 0 ? 1 : 0;
    cgi_http.content_length = 0;
    cgi_http.fields = nullptr;
    cgi_http.field_count = 0;
    cgi_http.cookies = nullptr;
    cgi_http.cookie_count = 0;
    return {values[CONTENT_LENGTH], values[HTTP_TRANSFER_ENCODING]};
}

[[noreturn]] void refuse(int status) {
    form_refuse(status, nullptr, refusal_exit_status(status));
}

[[noreturn]] void out_of_memory() {
    form_refuse(500, nullptr, CGI_STATUS_OUT_OF_MEMORY);
}

size_t add_within_size(size_t left, size_t right) {
    return right > SIZE_MAX - left ? SIZE_MAX : left + right;
}

// Checks the request against the limits, in the order cgi.h gives, and
// refuses it when it does not pass. Returns the body's kind.
unsigned check_request(enum content_length_kind length_kind, unsigned long long length,
                       const char *transfer_encoding) {
    const struct cgi_limits &limits = cgi_form.limits;
    if (!methods_list_valid(limits.methods)) {
        refuse(500); // the program's own list: no Allow header could carry it
    }
    if (!method_listed(cgi_http.request_method, limits.methods)) {
        form_refuse(405, limits.methods, CGI_STATUS_REFUSED);
    }
    if (length_kind == CONTENT_LENGTH_MALFORMED) {
        refuse(400);
    }
    if (length_kind == CONTENT_LENGTH_TOO_LARGE) {
        refuse(413);
    }
    if (length_kind == CONTENT_LENGTH_ABSENT && transfer_encoding[0] != '\0') {
        refuse(411);
    }
    if (length > limits.body_bytes) {
        refuse(413);
    }
    if (length == 0) {
        return CGI_BODY_NONE;
    }
    const unsigned kind = body_kind(cgi_http.content_type);
    if (kind == CGI_BODY_NONE || (limits.bodies & kind) == 0) {
        refuse(415);
    }
    struct form_inputs &inputs = cgi_form.inputs;
    if (kind == CGI_BODY_MULTIPART &&
        multipart_boundary(cgi_http.content_type, inputs.boundary, &inputs.boundary_length) != 0) {
        refuse(400);
    }
    return kind;
}

// The upload descriptor of a multipart body: it must be open for writing,
// and the position where it stands is where the first file will start,
// since the decoding may not ask for it once confined (at the end for one
// opened to append; 0 for one that cannot seek, a pipe).
void prepare_upload(int descriptor) {
    cgi_form.inputs.upload_fd = descriptor;
    cgi_form.inputs.upload_start = 0;
    if (descriptor < 0) {
        cgi_form.inputs.upload_fd = -1;
        return;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        refuse(500); // the program's own descriptor: no request could use it
    }
    const off_t position = lseek(descriptor, 0, (flags & O_APPEND) != 0 ? SEEK_END : SEEK_CUR);
    cgi_form.inputs.upload_start = position > 0 ? static_cast<unsigned long long>(position) : 0;
}

// The parts of a multipart body take the fields the query leaves, at most
// as many as its length can hold; their texts take the body region, as
// much of it as those parts can fill and never more than the body's length;
// the body is read through a buffer of its length up to 64 KiB. So a file
// adds nothing: memory follows the texts a body may hold, not its size.
// Returns the parts planned.
size_t plan_multipart(struct form_sizes &sizes, size_t query_fields) {
    const size_t fields = cgi_form.limits.fields;
    const size_t room = fields > query_fields ? fields - query_fields : 0;
    const size_t most_parts = form_multipart_most_parts(sizes.body_length);
    const size_t parts = most_parts < room ? most_parts : room;
    const size_t text = form_multipart_text_bytes(parts, cgi_form.limits.field_bytes);
    sizes.text_length = text < sizes.body_length ? text : sizes.body_length;
    sizes.upload_capacity = parts;
    sizes.read_buffer_length = form_multipart_read_buffer_length(sizes.body_length);
    return parts;
}

// Plans the block from the request's sizes and takes its memory.
void prepare_block(size_t body_length) {
    struct form_sizes &sizes = cgi_form.sizes;
    const char *query = cgi_http.query_string;
    sizes.query_length = strlen(query);
    sizes.body_length = body_length;
    sizes.cookie_length = strlen(cgi_http.http_cookie);
    const size_t query_fields = urlencoded_count_fields(query, sizes.query_length);
    size_t body_fields = 0;
    if (cgi_form.inputs.body_kind == CGI_BODY_MULTIPART) {
        body_fields = plan_multipart(sizes, query_fields);
    } else {
        const bool urlencoded = cgi_form.inputs.body_kind == CGI_BODY_URLENCODED;
        sizes.text_length = urlencoded ? body_length : 0;
        sizes.upload_capacity = 0;
        sizes.read_buffer_length = 0;
        body_fields = urlencoded_most_fields(sizes.text_length);
    }
    const size_t most_fields = add_within_size(query_fields, body_fields);
    sizes.field_capacity =
        most_fields < cgi_form.limits.fields ? most_fields : cgi_form.limits.fields;
    sizes.cookie_capacity = cookie_header_count(cgi_http.http_cookie, sizes.cookie_length);

    const size_t size = form_block_size(&sizes);
    if (size == 0) {
        out_of_memory();
    }
    char *memory = small_block;
    if (size > sizeof small_block) {
        void *mapped = cgi_map_block(size, MAP_PRIVATE);
        if (mapped == MAP_FAILED) {
            out_of_memory();
        }
        memory = static_cast<char *>(mapped);
    }
    form_place_block(&cgi_form.layout, memory);
}

} // namespace

struct form_request cgi_form;

struct cgi_limits cgi_default_limits(void) {
    struct cgi_limits limits;
    limits.methods = "GET, HEAD, POST";
    limits.bodies = CGI_BODY_NONE;
    limits.body_bytes = 1u << 20;
    limits.fields = 256;
    limits.field_bytes = 64u << 10;
    limits.file_bytes = 1u << 20;
    limits.upload_fd = -1;
    limits.deadline_seconds = 20;
    limits.drain_bytes = 16u << 20;
    limits.nul_allowed = 0;
    return limits;
}

void form_place_block(struct form_layout *layout, char *memory) {
    form_block_place(layout, memory, &cgi_form.sizes);
    memcpy(layout->query.text, cgi_http.query_string, layout->query.length);
    memcpy(layout->cookie.text, cgi_http.http_cookie, layout->cookie.length);
}

void form_publish(void) {
    const struct form_results &results = *cgi_form.layout.results;
    cgi_http.fields = cgi_form.layout.fields;
    cgi_http.field_count = results.field_count;
    cgi_http.cookies = cgi_form.layout.cookies;
    cgi_http.cookie_count = results.cookie_count;
}

unsigned long long form_unread_body(void) {
    unsigned long long unread = cgi_form.announced;
    if (cgi_form.decode_started) {
        const size_t received = cgi_form.layout.results->body_received;
        unread -= received < unread ? received : unread;
    }
    return unread;
}

void form_refuse(int status, const char *allow, int exit_status) {
    refusal_send(status, allow, cgi_http.head != 0, form_unread_body(), cgi_form.limits.drain_bytes,
                 exit_status);
}

void cgi_prepare_form(const struct cgi_limits *limits) {
    cgi_form.limits = limits != nullptr ? *limits : cgi_default_limits();
    cgi_form.prepared = true;
    // Written before standard output's buffer is prepared, whose first step
    // reads a flag: a page of zeros read first and written after costs two
    // page faults, one written first costs one.
    const struct body_variables body = read_variables();
    cgi_prepare_output();

    unsigned long long length = 0;
    const enum content_length_kind length_kind = content_length_parse(body.content_length, &length);
    cgi_form.announced = length_kind == CONTENT_LENGTH_VALID       ? length
                         : length_kind == CONTENT_LENGTH_TOO_LARGE ? ~0ULL
                                                                   : 0;
    cgi_http.content_length = length;

    // Armed first, so that a refused body is drained within it too.
    const size_t timeout_length =
        refusal_format(timeout_answer, sizeof timeout_answer, 408, nullptr, cgi_http.head != 0);
    deadline_set_answer(DEADLINE_READING, timeout_answer, timeout_length, CGI_STATUS_REFUSED);
    if (deadline_arm(cgi_form.limits.deadline_seconds) != 0) {
        refuse(500);
    }

    cgi_form.inputs.input = STDIN_FILENO;
    cgi_form.inputs.body_kind = check_request(length_kind, length, body.transfer_encoding);
    cgi_form.inputs.field_bytes = cgi_form.limits.field_bytes;
    cgi_form.inputs.nul_in_values = cgi_form.limits.nul_allowed != 0;
    cgi_form.inputs.file_bytes = cgi_form.limits.file_bytes;
    cgi_form.inputs.upload_fd = -1;
    if (cgi_form.inputs.body_kind == CGI_BODY_MULTIPART) {
        prepare_upload(cgi_form.limits.upload_fd);
    }
    prepare_block(static_cast<size_t>(length));
}

void cgi_decode_form(void) {
    if (!cgi_form.prepared) {
        refuse(500);
    }
    if (cgi_form.decode_started) {
        return;
    }
    cgi_form.decode_started = true;
    const int status = form_decode(&cgi_form.layout, &cgi_form.inputs);
    if (status != 0) {
        refuse(status);
    }
    form_publish();
}

void cgi_refuse(int status, const char *allow) {
    if (status < 400 || status > 599) {
        status = 500;
    }
    if (!cgi_form.prepared) {
        // Without a prepared form nothing of the body is known: none is read.
        const char *method = cgi_environment_value("REQUEST_METHOD");
        cgi_http.head = method != nullptr && strcmp(method, "HEAD") == 0 ? 1 : 0;
    }
    form_refuse(status, allow, refusal_exit_status(status));
}
