#include "cgi/form_decode.h"

#include "cgi/cgi.h"
#include "cgi/cookie_header.h"
#include "cgi/deadline.h"
#include "cgi/form_multipart.h"
#include "cgi/urlencoded.h"

#include <errno.h>
#include <unistd.h>

namespace {

// Reads exactly region.length bytes, never more: some hosts hand over the
// client's socket, where more bytes would be the next request's. Counts
// what arrived in *received. An end or an error before the last byte is a
// body shorter than announced.
int read_body(int input, const struct form_region &body, size_t *received) {
    deadline_enter(DEADLINE_READING);
    int status = 0;
    while (*received < body.length) {
        const size_t got = form_read_some(input, body.text + *received, body.length - *received);
        if (got == 0) {
            status = 400;
            break;
        }
        *received += got;
    }
    deadline_enter(DEADLINE_IDLE);
    return status;
}

int decode(const struct form_layout &layout, const struct form_inputs &inputs,
           struct form_results &results) {
    // A multipart body is streamed after the query's fields are stored, so
    // that they come first; any other is read whole first.
    const bool streamed = inputs.body_kind == CGI_BODY_MULTIPART;
    int status = streamed ? 0 : read_body(inputs.input, layout.body, &results.body_received);
    if (status != 0) {
        return status;
    }
    struct field_list list = {layout.fields, layout.field_capacity, 0};
    status = urlencoded_decode(layout.query.text, layout.query.length, CGI_FROM_QUERY,
                               inputs.field_bytes, inputs.nul_in_values, &list);
    if (status == 0 && inputs.body_kind == CGI_BODY_URLENCODED) {
        status = urlencoded_decode(layout.body.text, layout.body.length, CGI_FROM_BODY,
                                   inputs.field_bytes, inputs.nul_in_values, &list);
    }
    if (status == 0 && streamed) {
        status = form_multipart_decode(&layout, &inputs, &list, &results);
    }
    results.field_count = list.count;
    if (status != 0) {
        return status;
    }
    results.cookie_count = cookie_header_parse(layout.cookie.text, layout.cookie.length,
                                               layout.cookies, layout.cookie_capacity);
    return 0;
}

} // namespace

int form_decode(const struct form_layout *layout, const struct form_inputs *inputs) {
    struct form_results &results = *layout->results;
    results.status = 0;
    results.body_received = 0;
    results.field_count = 0;
    results.upload_count = 0;
    results.cookie_count = 0;
    const int status = decode(*layout, *inputs, results);
    results.status = status;
    return status;
}

size_t form_read_some(int input, char *buffer, size_t length) {
    for (;;) {
        const ssize_t got = read(input, buffer, length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}
