// Decodes arbitrary bytes as an urlencoded body under limits taken from the
// input, and checks every stored field, its pointers and lengths, and the
// status against a plain model; and the count the block is sized by.
#include "model.h"

#include "cgi/cgi.h"
#include "cgi/urlencoded.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text `length` bytes long lies whole inside the buffer and ends with a
// NUL there, with none inside unless `nul_inside` allows it.
void check_inside(const char *text, size_t length, const std::string &buffer,
                  bool nul_inside = false) {
    const char *start = buffer.data();
    if (text < start || length > buffer.size() ||
        static_cast<size_t>(text - start) > buffer.size() - length || text[length] != '\0' ||
        (!nul_inside && memchr(text, '\0', length) != nullptr)) {
        abort();
    }
}

} // namespace

// Input: one byte of field_bytes (255 for 64 KiB), one byte of capacity
// (its high bit: values may hold a NUL), then the text, any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t field_bytes = data[0] == 255 ? 65536 : data[0];
    const size_t capacity = data[1] & 0x7f;
    const bool nul_in_values = (data[1] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);

    std::string buffer = text; // decoded in place, its '\0' after the text
    std::vector<struct cgi_field> fields(capacity + 1);
    struct field_list list = {fields.data(), capacity, 0};
    const int status = urlencoded_decode(&buffer[0], text.size(), CGI_FROM_BODY, field_bytes,
                                         nul_in_values, &list);

    int model_status = 0;
    const ModelPairs expected =
        model_urlencoded(text, field_bytes, capacity, nul_in_values, &model_status);
    if (status != model_status || list.count != expected.size() || list.count > capacity) {
        abort();
    }
    for (size_t i = 0; i < list.count; ++i) {
        const struct cgi_field &field = fields[i];
        check_inside(field.name, field.name_length, buffer);
        check_inside(field.value, field.value_length, buffer, nul_in_values);
        if (field.source != CGI_FROM_BODY || field.upload != nullptr ||
            field.name_length > field_bytes || field.value_length > field_bytes ||
            expected[i].first != std::string(field.name, field.name_length) ||
            expected[i].second != std::string(field.value, field.value_length)) {
            abort();
        }
    }
    // The block is sized by this count: a text taken whole stores exactly it.
    if (status == 0 && (urlencoded_count_fields(text.data(), text.size()) != list.count ||
                        list.count > urlencoded_most_fields(text.size()))) {
        abort();
    }
    return 0;
}
