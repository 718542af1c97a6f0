// The split mode's check of a block handed back by its child, rule by rule
// (cgi/form_block.h): a block decoded for real, then changed in one way, as
// a child made to misbehave would change it.
#include "cgi/cgi.h"
#include "cgi/cookie_header.h"
#include "cgi/form_block.h"
#include "cgi/form_check.h"
#include "cgi/form_decode.h"
#include "cgi/urlencoded.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const std::string query = "q=1&flag";    // fields 0 and 1; flag's value is its name's NUL
const std::string body = "a=abc&b=2";    // fields 2 and 3; b's value ends on the region's end
const std::string cookie = "c=1; d=22";  // cookies 0 and 1
const char program_memory[] = "outside"; // where no text of the block may point

// The layout's pointers point into memory, so they stay valid only while this vector keeps its
// buffer. Elements of max_align_t give the base an alignment that any part of the block can take.
struct DecodedBlock {
    std::vector<std::max_align_t> memory;
    struct form_layout layout;
    struct form_inputs inputs;
};

// The three texts decoded by form_decode() into a block of their size, the
// body read from a pipe.
void decode(DecodedBlock &block) {
    // Zeroing leaves every size not set below at 0, such as upload_capacity and
    // read_buffer_length.
    struct form_sizes sizes = {};
    sizes.query_length = query.size();
    sizes.body_length = body.size();
    // The body region is sized by text_length to the raw body. A urlencoded text never grows as it
    // decodes: '+' stays one byte and each three-byte escape becomes one.
    sizes.text_length = body.size();
    sizes.cookie_length = cookie.size();
    // The query is already known, so it is counted exactly, 2 fields here. The body is bounded by
    // its length alone, so the capacity may exceed the 4 fields decoded.
    sizes.field_capacity =
        urlencoded_count_fields(query.data(), query.size()) + urlencoded_most_fields(body.size());
    sizes.cookie_capacity = cookie_header_count(cookie.data(), cookie.size());
    const size_t size = form_block_size(&sizes);
    // Rounds up to whole max_align_t elements and adds one even when size divides evenly. With a
    // 16-byte max_align_t, a size of 100 gives 6 + 1 = 7 elements, which is 112 bytes.
    block.memory.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t());
    form_block_place(&block.layout, reinterpret_cast<char *>(block.memory.data()), &sizes);
    // Only the query and the cookie text are placed here; the body reaches form_decode through
    // inputs.input.
    memcpy(block.layout.query.text, query.data(), query.size());
    memcpy(block.layout.cookie.text, cookie.data(), cookie.size());
    int pipe_ends[2];
    // The 9 body bytes fit in the pipe. Closing the write end before decoding lets the reader meet
    // end of file instead of waiting for more.
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], body.data(), body.size()), ssize_t(body.size()));
    close(pipe_ends[1]);
    block.inputs = {};
    block.inputs.input = pipe_ends[0];
    block.inputs.body_kind = CGI_BODY_URLENCODED;
    // 64 leaves room for every name and value here. The cases lower it to 4 and 3 to test the
    // limit against the 4-byte name flag.
    block.inputs.field_bytes = 64;
    block.inputs.upload_fd = -1;
    ASSERT_EQ(form_decode(&block.layout, &block.inputs), 0);
    close(pipe_ends[0]);
    // The fields are q and flag from the query, then a and b from the body, in that order; the
    // cookies are c and d.
    ASSERT_EQ(block.layout.results->field_count, 4u);
    ASSERT_EQ(block.layout.results->cookie_count, 2u);
}

// Drops const so that a case can overwrite bytes of the decoded texts in place, as a child writing
// into the block would.
char *text(const char *pointer) {
    return const_cast<char *>(pointer);
}

// One way of spoiling a freshly decoded block: change edits the layout or the inputs, and expected
// is what form_check_block must then return.
struct CheckCase {
    const char *description;
    void (*change)(struct form_layout &, struct form_inputs &);
    int expected; // the check's result: the status handed back, or -1
};

TEST(FormCheck, TakesTheBlockOnlyWhenEveryRuleHolds) {
    using L = struct form_layout &;
    using I = struct form_inputs &;
    // Field 0 is q, field 1 is flag, field 2 is a with value abc, and field 3 is b with value 2.
    // The name flag is 4 bytes, so field_bytes 4 passes and 3 is refused. Swapping fields 1 and 2
    // puts a query field after a body field. Of the statuses tried, only 400, 408 and 413 are
    // handed back; 200, and a 500 set by the child, give -1. A body_received off by one in either
    // direction is refused.
    const CheckCase cases[] = {
        {"the block as decoded", [](L, I) {}, 0},
        {"fewer fields and cookies than decoded",
         [](L l, I) { l.results->field_count = l.results->cookie_count = 1; }, 0},
        {"a name of field_bytes (flag)", [](L, I i) { i.field_bytes = 4; }, 0},
        {"a name one over field_bytes", [](L, I i) { i.field_bytes = 3; }, -1},
        {"a NUL inside a value the program allows",
         [](L l, I i) {
             // Field 2's value abc becomes a, NUL, c while value_length stays 3, so the NUL lies
             // inside the value.
             text(l.fields[2].value)[1] = '\0';
             i.nul_in_values = true;
         },
         0},
        // A refusal: its status alone is read.
        {"a refusal with 400", [](L l, I) { l.results->status = 400; }, 400},
        {"a refusal with 408, counts broken",
         [](L l, I) {
             l.results->status = 408;
             l.results->field_count = SIZE_MAX;
         },
         408},
        {"a refusal with 413", [](L l, I) { l.results->status = 413; }, 413},
        {"another status", [](L l, I) { l.results->status = 200; }, -1},
        {"a 500 of the child's own", [](L l, I) { l.results->status = 500; }, -1},
        {"a body received short", [](L l, I) { l.results->body_received -= 1; }, -1},
        {"a body received long", [](L l, I) { l.results->body_received += 1; }, -1},
        // Counts.
        {"field_count over the capacity",
         [](L l, I) { l.results->field_count = l.field_capacity + 1; }, -1},
        {"field_count beyond any array", [](L l, I) { l.results->field_count = SIZE_MAX; }, -1},
        {"cookie_count over the capacity",
         [](L l, I) { l.results->cookie_count = l.cookie_capacity + 1; }, -1},
        // Where the texts lie.
        {"a name one byte before its region", [](L l, I) { l.fields[0].name -= 1; }, -1},
        {"a value in the program's memory", [](L l, I) { l.fields[2].value = program_memory; }, -1},
        {"a query field in the body region", [](L l, I) { l.fields[0].name = l.fields[2].name; },
         -1},
        {"a value past its region's end", [](L l, I) { l.fields[3].value_length += 1; }, -1},
        {"a pointer that wraps around",
         [](L l, I) { l.fields[3].value = reinterpret_cast<const char *>(UINTPTR_MAX - 1); }, -1},
        {"a length that wraps around",
         [](L l, I) {
             // The value pointer plus SIZE_MAX wraps past the top of the address space, so an end
             // found by adding the length would land below the region's end. Refusal is still
             // expected.
             l.fields[3].value = l.body.text;
             l.fields[3].value_length = SIZE_MAX;
         },
         -1},
        // Terminators and NUL bytes.
        {"a name without its NUL",
         [](L l, I) { text(l.fields[0].name)[l.fields[0].name_length] = 'x'; }, -1},
        {"a length short of the NUL", [](L l, I) { l.fields[2].value_length -= 1; }, -1},
        {"a NUL inside a name", [](L l, I) { text(l.fields[1].name)[2] = '\0'; }, -1},
        {"a NUL inside a value, not allowed", [](L l, I) { text(l.fields[2].value)[1] = '\0'; },
         -1},
        // Sources and order.
        {"a source of 7", [](L l, I) { l.fields[1].source = 7; }, -1},
        {"a source of both", [](L l, I) { l.fields[2].source = CGI_FROM_ANY; }, -1},
        {"a query field after a body field", [](L l, I) { std::swap(l.fields[1], l.fields[2]); },
         -1},
        {"a body field without a body kind", [](L, I i) { i.body_kind = CGI_BODY_NONE; }, -1},
        {"an upload", [](L l, I) { l.fields[2].upload = reinterpret_cast<cgi_upload *>(l.base); },
         -1},
        // Cookies.
        {"a cookie name in the query region", [](L l, I) { l.cookies[0].name = l.fields[0].name; },
         -1},
        {"a cookie value without its NUL",
         [](L l, I) { text(l.cookies[1].value)[l.cookies[1].value_length] = ';'; }, -1},
        {"a NUL inside a cookie value", [](L l, I) { text(l.cookies[1].value)[0] = '\0'; }, -1},
    };
    // Each case decodes a new block, so no change carries over to the next case.
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.description);
        DecodedBlock block;
        decode(block);
        c.change(block.layout, block.inputs);
        EXPECT_EQ(form_check_block(&block.layout, &block.inputs, 0), c.expected);
    }
}

} // namespace
