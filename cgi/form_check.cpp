#include "cgi/form_check.h"

#include "cgi/cgi.h"

#include <stdint.h>
#include <string.h>

namespace {

// Whether a text the block names, `length` bytes at `text`, lies inside
// `region` with its '\0' after it, and holds no '\0' before that unless
// `nul_inside` allows it. The pointer is compared as a number, never used
// before it is known to be inside: the bytes are then read through the
// region's own pointer, from the parent's layout. The region's last byte
// may be the text's '\0', but never more: a text that ends there has
// length region.length - offset.
bool text_inside(const struct form_region &region, const char *text, size_t length,
                 bool nul_inside) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(region.text);
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    if (at < start || length > region.length || at - start > region.length - length) {
        return false;
    }
    const char *inside = region.text + (at - start);
    return inside[length] == '\0' && (nul_inside || memchr(inside, '\0', length) == nullptr);
}

// The region a field of `source` lies in, or null for a source the
// decoding never writes: a body's when the body's kind holds no fields.
const struct form_region *source_region(const struct form_layout &layout,
                                        const struct form_inputs &inputs, int source) {
    if (source == CGI_FROM_QUERY) {
        return &layout.query;
    }
    if (source == CGI_FROM_BODY && inputs.body_kind != CGI_BODY_NONE) {
        return &layout.body;
    }
    return nullptr;
}

// The field's upload. On this block none: the decoding writes null. Where
// the block holds uploads, this is where a field's pointer is checked to
// be one of the uploads array's elements, each upload's filename and media
// type inside the body region, and its offset and size within the file.
bool field_upload_valid(const struct cgi_field &field) {
    return field.upload == nullptr;
}

bool field_valid(const struct form_layout &layout, const struct form_inputs &inputs,
                 const struct cgi_field &field) {
    const struct form_region *region = source_region(layout, inputs, field.source);
    return region != nullptr && field.name_length <= inputs.field_bytes &&
           field.value_length <= inputs.field_bytes &&
           text_inside(*region, field.name, field.name_length, false) &&
           text_inside(*region, field.value, field.value_length, inputs.nul_in_values) &&
           field_upload_valid(field);
}

bool fields_valid(const struct form_layout &layout, const struct form_inputs &inputs,
                  size_t count) {
    bool body_reached = false;
    for (size_t i = 0; i < count; ++i) {
        struct cgi_field field;
        memcpy(&field, &layout.fields[i], sizeof field);
        if (!field_valid(layout, inputs, field) ||
            (body_reached && field.source != CGI_FROM_BODY)) {
            return false;
        }
        body_reached = field.source == CGI_FROM_BODY;
    }
    return true;
}

bool cookies_valid(const struct form_layout &layout, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        struct cgi_cookie cookie;
        memcpy(&cookie, &layout.cookies[i], sizeof cookie);
        if (!text_inside(layout.cookie, cookie.name, cookie.name_length, false) ||
            !text_inside(layout.cookie, cookie.value, cookie.value_length, false)) {
            return false;
        }
    }
    return true;
}

bool refusal_status(int status) {
    return status == 400 || status == 408 || status == 413;
}

} // namespace

int form_check_block(const struct form_layout *layout, const struct form_inputs *inputs) {
    struct form_results results;
    memcpy(&results, layout->results, sizeof results);
    if (refusal_status(results.status)) {
        return results.status;
    }
    const bool valid = results.status == 0 && results.body_received == layout->body.length &&
                       results.field_count <= layout->field_capacity &&
                       results.cookie_count <= layout->cookie_capacity &&
                       fields_valid(*layout, *inputs, results.field_count) &&
                       cookies_valid(*layout, results.cookie_count);
    return valid ? 0 : -1;
}
