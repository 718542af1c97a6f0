#include "cgi/form_check.h"

#include "cgi/cgi.h"
#include "cgi/multipart.h"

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

// The field's upload: null, or, for the k-th field that has one (k counted
// in `uploads_seen`), exactly the uploads array's element k, among the
// first upload_count; such a field's value is "".
bool field_upload_valid(const struct form_layout &layout, const struct cgi_field &field,
                        size_t upload_count, size_t &uploads_seen) {
    if (field.upload == nullptr) {
        return true;
    }
    if (uploads_seen >= upload_count || field.upload != &layout.uploads[uploads_seen] ||
        field.source != CGI_FROM_BODY || field.value_length != 0) {
        return false;
    }
    ++uploads_seen;
    return true;
}

bool field_valid(const struct form_layout &layout, const struct form_inputs &inputs,
                 const struct cgi_field &field, size_t upload_count, size_t &uploads_seen) {
    const struct form_region *region = source_region(layout, inputs, field.source);
    return region != nullptr && field.name_length <= inputs.field_bytes &&
           field.value_length <= inputs.field_bytes &&
           text_inside(*region, field.name, field.name_length, false) &&
           text_inside(*region, field.value, field.value_length, inputs.nul_in_values) &&
           field_upload_valid(layout, field, upload_count, uploads_seen);
}

// Every field, and exactly upload_count of them with an upload each.
bool fields_valid(const struct form_layout &layout, const struct form_inputs &inputs, size_t count,
                  size_t upload_count) {
    bool body_reached = false;
    size_t uploads_seen = 0;
    for (size_t i = 0; i < count; ++i) {
        struct cgi_field field;
        memcpy(&field, &layout.fields[i], sizeof field);
        if (!field_valid(layout, inputs, field, upload_count, uploads_seen) ||
            (body_reached && field.source != CGI_FROM_BODY)) {
            return false;
        }
        body_reached = field.source == CGI_FROM_BODY;
    }
    return uploads_seen == upload_count;
}

// The length of the text at `text` up to its '\0' inside `region`, or
// SIZE_MAX when it does not start inside or its '\0' is not there.
size_t length_inside(const struct form_region &region, const char *text) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(region.text);
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    if (at < start || at - start > region.length) {
        return SIZE_MAX;
    }
    const char *inside = region.text + (at - start);
    const void *end = memchr(inside, '\0', region.length - (at - start) + 1);
    return end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - inside) : SIZE_MAX;
}

// Each upload's texts inside the body region (a file name may hold a
// '\0'), of lengths one part's header block can hold; the files one after
// another from where the descriptor stood, each within file_bytes (and
// empty without a descriptor), the last one ending within the file.
bool uploads_valid(const struct form_layout &layout, const struct form_inputs &inputs, size_t count,
                   unsigned long long file_size) {
    unsigned long long next = inputs.upload_start;
    for (size_t i = 0; i < count; ++i) {
        struct cgi_upload upload;
        memcpy(&upload, &layout.uploads[i], sizeof upload);
        const size_t media_type_length = length_inside(layout.body, upload.media_type);
        if (upload.filename_length >= MULTIPART_HEADER_MAX ||
            media_type_length >= MULTIPART_HEADER_MAX ||
            !text_inside(layout.body, upload.filename, upload.filename_length, true) ||
            upload.offset != next || upload.size > inputs.file_bytes ||
            (inputs.upload_fd < 0 && upload.size != 0) || upload.size > file_size - next) {
            return false;
        }
        next += upload.size;
    }
    return next <= file_size;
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

int form_check_block(const struct form_layout *layout, const struct form_inputs *inputs,
                     unsigned long long file_size) {
    struct form_results results;
    memcpy(&results, layout->results, sizeof results);
    if (refusal_status(results.status)) {
        return results.status;
    }
    const bool valid = results.status == 0 && results.body_received == layout->body_length &&
                       results.field_count <= layout->field_capacity &&
                       results.upload_count <= layout->upload_capacity &&
                       results.cookie_count <= layout->cookie_capacity &&
                       inputs->upload_start <= file_size &&
                       fields_valid(*layout, *inputs, results.field_count, results.upload_count) &&
                       uploads_valid(*layout, *inputs, results.upload_count, file_size) &&
                       cookies_valid(*layout, results.cookie_count);
    return valid ? 0 : -1;
}
