/*
 * Lays out the single block a form decoding writes into, from the request's sizes. plan walks the
 * parts in a fixed order, adding each part's size to a running total with overflow checks and
 * recording each part's start. The parts are the results, then the query, body and cookie texts
 * each with a closing '\0', then the field, upload and cookie arrays, then the parser and the read
 * buffer. form_block_size and form_block_place both run plan on the same sizes, so the offsets
 * that place uses match the size that was allocated.
 */
#include "cgi/form_block.h"

#include <stdint.h>

namespace {

// Adds `more` to `*total`; false when the sum overflows.
bool add(size_t *total, size_t more) {
    if (more > SIZE_MAX - *total) {
        return false;
    }
    *total += more;
    return true;
}

// `count` items of `size` bytes; false when the product overflows.
bool add_items(size_t *total, size_t count, size_t size) {
    // The division guards the product. For example, with size 8, any count above SIZE_MAX / 8 is
    // refused before it is multiplied.
    return count <= SIZE_MAX / size && add(total, count * size);
}

// Rounds up to a multiple of `alignment`, a power of two; false on overflow.
bool align(size_t *total, size_t alignment) {
    // The outer modulo turns a full alignment into no padding. With alignment 8, a total of 13
    // gives (8 - 5) % 8 = 3 and rises to 16, while a total of 16 gives (8 - 0) % 8 = 0.
    const size_t padding = (alignment - *total % alignment) % alignment;
    return add(total, padding);
}

constexpr size_t larger(size_t left, size_t right) {
    return left > right ? left : right;
}

// One alignment for everything after the texts: each array and the parser
// start on a multiple of it.
const size_t array_alignment =
    larger(larger(alignof(struct cgi_field), alignof(struct cgi_upload)),
           larger(alignof(struct cgi_cookie), alignof(struct multipart_parser)));

// The offsets of each part, from the start of the block; false on overflow.
struct offsets {
    size_t query, body, cookie, fields, uploads, cookies, parser, read_buffer, end;
};

bool plan(const struct form_sizes &sizes, offsets &at) {
    // The results sit at the block's start, so the texts begin just after them.
    size_t total = sizeof(struct form_results);
    at.query = total;
    // The extra byte is the region's closing '\0', which region() writes at text[length].
    if (!add(&total, sizes.query_length) || !add(&total, 1)) {
        return false;
    }
    at.body = total;
    if (!add(&total, sizes.text_length) || !add(&total, 1)) {
        return false;
    }
    at.cookie = total;
    // The texts are bytes, so only the boundary before the arrays needs padding.
    if (!add(&total, sizes.cookie_length) || !add(&total, 1) || !align(&total, array_alignment)) {
        return false;
    }
    at.fields = total;
    if (!add_items(&total, sizes.field_capacity, sizeof(struct cgi_field))) {
        return false;
    }
    at.uploads = total;
    if (!add_items(&total, sizes.upload_capacity, sizeof(struct cgi_upload))) {
        return false;
    }
    at.cookies = total;
    if (!add_items(&total, sizes.cookie_capacity, sizeof(struct cgi_cookie)) ||
        !align(&total, array_alignment)) {
        return false;
    }
    at.parser = total;
    // Without a read buffer no parser is reserved, and the parser and read buffer offsets are
    // equal.
    if (sizes.read_buffer_length > 0 && !add(&total, sizeof(struct multipart_parser))) {
        return false;
    }
    at.read_buffer = total;
    if (!add(&total, sizes.read_buffer_length)) {
        return false;
    }
    at.end = total;
    return true;
}

struct form_region region(char *memory, size_t offset, size_t length) {
    struct form_region placed = {memory + offset, length};
    // This writes the byte that plan reserved with its +1 after each text.
    placed.text[length] = '\0';
    return placed;
}

} // namespace

size_t form_block_size(const struct form_sizes *sizes) {
    offsets at = {};
    // 0 stands for sizes whose total overflows a size_t.
    return plan(*sizes, at) ? at.end : 0;
}

void form_block_place(struct form_layout *layout, char *memory, const struct form_sizes *sizes) {
    offsets at = {};
    plan(*sizes, at);
    layout->base = memory;
    layout->size = at.end;
    layout->results = reinterpret_cast<struct form_results *>(memory);
    layout->query = region(memory, at.query, sizes->query_length);
    layout->body = region(memory, at.body, sizes->text_length);
    layout->cookie = region(memory, at.cookie, sizes->cookie_length);
    layout->body_length = sizes->body_length;
    layout->fields = reinterpret_cast<struct cgi_field *>(memory + at.fields);
    layout->field_capacity = sizes->field_capacity;
    layout->uploads = reinterpret_cast<struct cgi_upload *>(memory + at.uploads);
    layout->upload_capacity = sizes->upload_capacity;
    layout->cookies = reinterpret_cast<struct cgi_cookie *>(memory + at.cookies);
    layout->cookie_capacity = sizes->cookie_capacity;
    // With no read buffer no parser was planned, so the parser pointer is null.
    layout->parser = sizes->read_buffer_length > 0
                         ? reinterpret_cast<struct multipart_parser *>(memory + at.parser)
                         : nullptr;
    layout->read_buffer = memory + at.read_buffer;
    layout->read_buffer_length = sizes->read_buffer_length;
}
