#include "cgi/form_multipart.h"

#include "cgi/cgi.h"
#include "cgi/deadline.h"
#include "cgi/output.h"

#include <stdint.h>
#include <string.h>

namespace {

// The shortest part the parser takes: a one-character boundary's delimiter
// line, a Content-Disposition without spaces and with a one-byte name, and
// the empty line. The parts after the first also take a CRLF before their
// delimiter, and their content adds to them.
const size_t shortest_part = sizeof "--b\r\nContent-Disposition:form-data;name=n\r\n\r\n" - 1;

// Large enough that a file goes to its descriptor in few writes, small
// enough to be the same for every body.
const size_t read_buffer_size = 65536;

size_t smaller(size_t left, size_t right) {
    return left < right ? left : right;
}

size_t add_within_size(size_t left, size_t right) {
    return right > SIZE_MAX - left ? SIZE_MAX : left + right;
}

// What the handler's calls share: where the part being read goes.
struct stream {
    struct field_list *list;
    struct cgi_upload *uploads;
    size_t upload_capacity;
    size_t upload_count;
    char *text; // the body region, filled from its start
    size_t text_length;
    size_t text_used;
    size_t field_bytes;
    bool nul_in_values; // limits.nul_allowed: a text part's value may hold '\0'
    size_t file_bytes;
    int upload_fd;
    unsigned long long position; // where the next file starts in upload_fd
    struct cgi_field *field;     // the part being read
    struct cgi_upload *upload;   // its file, or null for a text part
};

// A text that comes whole or in pieces, `length` bytes of which `room` may
// still be taken: 400 when a '\0' lies among the bytes that fit (unless it
// is allowed), else 413 when they do not all fit. So a text is refused at
// its first byte that breaks a rule, wherever its pieces were cut.
int check_text(const char *bytes, size_t length, size_t room, bool nul_allowed) {
    if (!nul_allowed && memchr(bytes, '\0', smaller(length, room)) != nullptr) {
        return 400;
    }
    return length > room ? 413 : 0;
}

// Appends `length` bytes and a '\0' to the body region and returns where
// they start, or null when the region has no room for them. The region's
// own last '\0' is never written over.
char *store(stream &stream, const char *bytes, size_t length) {
    if (length >= stream.text_length - stream.text_used) {
        return nullptr;
    }
    char *stored = stream.text + stream.text_used;
    memcpy(stored, bytes, length);
    stored[length] = '\0';
    stream.text_used += length + 1;
    return stored;
}

// Checks a part's texts before anything of it is stored. A file name may
// hold a '\0' (it has its length); it and the media type are bounded by the
// header block they come in, not by field_bytes, which is the program's
// measure of its own fields.
int check_part(const stream &stream, const struct multipart_part &part) {
    if (stream.list->count >= stream.list->capacity) {
        return 413;
    }
    int status = check_text(part.name, part.name_length, stream.field_bytes, false);
    if (status == 0 && part.filename != nullptr) {
        status = check_text(part.media_type, part.media_type_length, SIZE_MAX, false);
        if (status == 0 && stream.upload_count >= stream.upload_capacity) {
            status = 413;
        }
    }
    return status;
}

// A file part: its texts stored, its upload started at the file's place.
int begin_file(stream &stream, const struct multipart_part &part) {
    const char *filename = store(stream, part.filename, part.filename_length);
    const char *media_type = store(stream, part.media_type, part.media_type_length);
    if (filename == nullptr || media_type == nullptr) {
        return 413;
    }
    struct cgi_upload &upload = stream.uploads[stream.upload_count];
    ++stream.upload_count;
    upload.filename = filename;
    upload.filename_length = part.filename_length;
    upload.media_type = media_type;
    upload.offset = stream.position;
    upload.size = 0;
    stream.field->upload = &upload;
    stream.upload = &upload;
    return 0;
}

int part_begins(void *context, const struct multipart_part *part) {
    stream &stream = *static_cast<struct stream *>(context);
    int status = check_part(stream, *part);
    if (status != 0) {
        return status;
    }
    const char *name = store(stream, part->name, part->name_length);
    if (name == nullptr) {
        return 413;
    }
    struct cgi_field &field = stream.list->fields[stream.list->count];
    ++stream.list->count;
    field.name = name;
    field.name_length = part->name_length;
    field.value = name + part->name_length; // "", on the name's '\0'
    field.value_length = 0;
    field.source = CGI_FROM_BODY;
    field.upload = nullptr;
    stream.field = &field;
    stream.upload = nullptr;
    if (part->filename != nullptr) {
        return begin_file(stream, *part);
    }
    // The value is stored as its pieces come, its '\0' once it ends: the
    // byte for that '\0' is kept free from now on.
    if (stream.text_used >= stream.text_length) {
        return 413;
    }
    field.value = stream.text + stream.text_used;
    return 0;
}

int file_data(stream &stream, const char *bytes, size_t length) {
    struct cgi_upload &upload = *stream.upload;
    if (stream.upload_fd < 0 || length > stream.file_bytes - upload.size) {
        return 413;
    }
    // A file part is all written, or the request is refused: 500 for a
    // descriptor that failed (ENOSPC, EIO), since the request was sound.
    if (!cgi_write_all_to(stream.upload_fd, bytes, length)) {
        return 500;
    }
    upload.size += length;
    stream.position += length;
    return 0;
}

int part_data(void *context, const char *bytes, size_t length) {
    stream &stream = *static_cast<struct stream *>(context);
    if (stream.upload != nullptr) {
        return file_data(stream, bytes, length);
    }
    struct cgi_field &field = *stream.field;
    const int status =
        check_text(bytes, length, stream.field_bytes - field.value_length, stream.nul_in_values);
    if (status != 0) {
        return status;
    }
    // The '\0' to come keeps its byte: the check in part_begins left one.
    if (length >= stream.text_length - stream.text_used) {
        return 413;
    }
    memcpy(stream.text + stream.text_used, bytes, length);
    stream.text_used += length;
    field.value_length += length;
    return 0;
}

int part_ends(void *context) {
    stream &stream = *static_cast<struct stream *>(context);
    if (stream.upload == nullptr) {
        stream.text[stream.text_used] = '\0';
        ++stream.text_used;
    }
    stream.field = nullptr;
    stream.upload = nullptr;
    return 0;
}

} // namespace

size_t form_multipart_most_parts(size_t body_length) {
    return body_length / shortest_part;
}

size_t form_multipart_read_buffer_length(size_t body_length) {
    return smaller(body_length, read_buffer_size);
}

size_t form_multipart_text_bytes(size_t parts, size_t field_bytes) {
    const size_t header = MULTIPART_HEADER_MAX;
    const size_t text_part = add_within_size(smaller(field_bytes, header), field_bytes);
    const size_t part = add_within_size(text_part > header ? text_part : header, 3);
    return parts <= SIZE_MAX / part ? parts * part : SIZE_MAX;
}

int form_multipart_decode(const struct form_layout *layout, const struct form_inputs *inputs,
                          struct field_list *list, struct form_results *results) {
    stream stream = {};
    stream.list = list;
    stream.uploads = layout->uploads;
    stream.upload_capacity = layout->upload_capacity;
    stream.text = layout->body.text;
    stream.text_length = layout->body.length;
    stream.field_bytes = inputs->field_bytes;
    stream.nul_in_values = inputs->nul_in_values;
    stream.file_bytes = inputs->file_bytes;
    stream.upload_fd = inputs->upload_fd;
    stream.position = inputs->upload_start;
    const struct multipart_handler handler = {&stream, part_begins, part_data, part_ends};
    struct multipart_parser *parser = layout->parser;
    multipart_start(parser, inputs->boundary, inputs->boundary_length, &handler);

    // Exactly the announced bytes, never more: some hosts hand over the
    // client's socket. The epilogue after the close delimiter is read too,
    // and the parser ignores it.
    deadline_enter(DEADLINE_READING);
    int status = 0;
    size_t &received = results->body_received;
    while (status == 0 && received < layout->body_length) {
        const size_t want = smaller(layout->read_buffer_length, layout->body_length - received);
        const size_t got = form_read_some(inputs->input, layout->read_buffer, want);
        if (got == 0) {
            status = 400; // the body ended early
            break;
        }
        received += got;
        status = multipart_feed(parser, layout->read_buffer, got);
    }
    deadline_enter(DEADLINE_IDLE);
    results->upload_count = stream.upload_count;
    return status != 0 ? status : multipart_finish(parser);
}
