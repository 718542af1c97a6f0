// Parses a multipart body from the input, fed in pieces whose sizes the input
// chooses, through a handler that may refuse a part, and checks every part
// (name, file name, media type, content) and the status against a plain
// model of the whole body; and checks the Content-Type's boundary against
// the model's.
#include "model.h"
#include "multipart_record.h"

#include "cgi/multipart.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    fprintf(stderr, "multipart: %s\n", what.c_str());
    abort();
}

// The boundary of `content_type` as the environment would give it, up to a
// NUL, from a buffer of its exact size; "b" when both refuse it, so that the
// body is parsed all the same.
std::string checked_boundary(const std::string &content_type) {
    const std::string text = content_type.c_str();
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    memcpy(exact.get(), text.c_str(), text.size() + 1);
    char boundary[MULTIPART_BOUNDARY_MAX + 1];
    size_t length = 0;
    const int status = multipart_boundary(exact.get(), boundary, &length);
    std::string expected;
    const bool valid = model_multipart_boundary(text, &expected);
    if (status != (valid ? 0 : 400)) {
        fail("the boundary is taken or refused unlike the model");
    }
    if (valid && (std::string(boundary, length) != expected || boundary[length] != '\0')) {
        fail("the boundary differs from the model's");
    }
    return valid ? expected : "b";
}

bool same_headers(const RecordedPart &left, const RecordedPart &right) {
    return left.name == right.name && left.filename == right.filename &&
           left.media_type == right.media_type;
}

bool starts(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Follows the model's parts as the handler sees them, up to its first
// refusal. Content over the handler's limit is refused at whatever piece
// passes it, so there only a prefix of it is known; so is the content of
// the part the body's end cuts, of which up to `most_held` bytes stay held.
void check_against_model(const RecordedParse &run, const RecordedParse &model,
                         const HandlerRefusal &refusal, size_t most_held) {
    for (size_t i = 0; i < model.parts.size(); ++i) {
        const RecordedPart &expected = model.parts[i];
        if (run.parts.size() <= i || !same_headers(run.parts[i], expected)) {
            fail("part " + std::to_string(i + 1) + " is missing or its headers differ");
        }
        const RecordedPart &got = run.parts[i];
        const bool last = run.parts.size() == i + 1;
        if (refusal.part == i + 1 && !refusal.at_its_end) {
            if (run.status != 413 || !last || !got.content.empty() || got.ended) {
                fail("the refusal of a part's start did not stop the parse there");
            }
            return;
        }
        const bool over = expected.content.size() > refusal.content_bytes;
        if (expected.ended && !over) {
            if (!(got == expected)) {
                fail("part " + std::to_string(i + 1) + " differs from the model's");
            }
            if (refusal.part == i + 1 && (run.status != 413 || !last)) {
                fail("the refusal of a part's end did not stop the parse there");
            }
            if (refusal.part == i + 1) {
                return;
            }
            continue;
        }
        const size_t missing = expected.content.size() - got.content.size();
        if (!last || got.ended || !starts(expected.content, got.content) ||
            (!over && missing > most_held)) {
            fail("the refused or cut part " + std::to_string(i + 1) + " differs from the model's");
        }
        if (run.status != (got.content.size() > refusal.content_bytes ? 413 : 400) ||
            (expected.ended && run.status != 413)) {
            fail("the refused or cut part " + std::to_string(i + 1) + " ends with another status");
        }
        return;
    }
    if (run.parts.size() != model.parts.size() || run.status != model.status) {
        fail("more parts than the model's, or another status");
    }
}

} // namespace

// Input: a byte choosing the handler's refusal, a byte counting the sizes
// of the pieces (up to 7), one byte each, then the Content-Type up to the
// first '\n' and the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size < 2 + data[1] % 8u) {
        return 0;
    }
    const size_t piece_count = data[1] % 8u;
    const std::vector<size_t> pieces(data + 2, data + 2 + piece_count);
    const std::string rest(reinterpret_cast<const char *>(data + 2 + piece_count),
                           size - 2 - piece_count);
    const size_t newline = rest.find('\n');
    const std::string content_type = rest.substr(0, newline);
    const std::string body = newline == std::string::npos ? "" : rest.substr(newline + 1);

    HandlerRefusal refusal;
    refusal.part = data[0] & 3u;
    refusal.at_its_end = (data[0] & 4u) != 0;
    const size_t limits[] = {SIZE_MAX, 0, 1, 5, 80, 1000, SIZE_MAX, SIZE_MAX};
    refusal.content_bytes = limits[(data[0] >> 3) & 7u];

    const std::string boundary = checked_boundary(content_type);
    const RecordedParse run = parse_multipart(body, boundary, pieces, refusal);
    if (!run.broken.empty()) {
        fail(run.broken);
    }
    // A delimiter, and the '-' that may follow it.
    check_against_model(run, model_multipart(body, boundary), refusal, 4 + boundary.size() + 1);
    return 0;
}
