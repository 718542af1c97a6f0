// The form calls' parsers on plain texts: the urlencoded decoder and its
// limits, CONTENT_LENGTH's grammar, the Cookie header, the lookups, the
// refusals' whole responses, and the block's layout and sizing.
#include "cgi/cgi.h"
#include "cgi/cookie_header.h"
#include "cgi/environment.h"
#include "cgi/form_block.h"
#include "cgi/form_multipart.h"
#include "cgi/multipart.h"
#include "cgi/refusal.h"
#include "cgi/request_checks.h"
#include "cgi/urlencoded.h"
#include "multipart_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::vector<std::string>>; // {name, value} each

// The decoder's status and the list.count fields stored by then, collected even when the status is
// a refusal.
struct Decoded {
    int status;
    Fields fields;
};

// Decodes `text` in a copy with its '\0', into a list of `capacity` fields.
Decoded decode(const std::string &text, size_t field_bytes = 64, size_t capacity = 16,
               bool nul_in_values = false) {
    // urlencoded_decode is handed a writable pointer, so it gets this copy, and text itself stays
    // as given for urlencoded_count_fields below.
    std::string buffer = text;
    std::vector<struct cgi_field> storage(capacity);
    // Holds storage, capacity and a count of 0 that the decoder raises as it stores fields.
    struct field_list list = {storage.data(), capacity, 0};
    Decoded decoded;
    decoded.status = urlencoded_decode(&buffer[0], text.size(), CGI_FROM_BODY, field_bytes,
                                       nul_in_values, &list);
    for (size_t i = 0; i < list.count; ++i) {
        const struct cgi_field &field = storage[i];
        // Every name must end in a NUL at its length. Values are checked the same way only when
        // NULs are barred, since an allowed NUL would stop strlen early.
        EXPECT_EQ(field.name_length, strlen(field.name));
        if (!nul_in_values) {
            EXPECT_EQ(field.value_length, strlen(field.value));
        }
        decoded.fields.push_back({std::string(field.name, field.name_length),
                                  std::string(field.value, field.value_length)});
    }
    // Checked only on success, since a refusal may stop before every field is stored.
    if (decoded.status == 0) {
        EXPECT_EQ(urlencoded_count_fields(text.data(), text.size()), list.count);
        EXPECT_LE(list.count, urlencoded_most_fields(text.size()));
    }
    return decoded;
}

TEST(FormDecode, SplitsFieldsAsBrowsersSendThem) {
    struct Case {
        const char *description;
        std::string text;
        Fields fields;
    } cases[] = {
        {"nothing", "", {}},
        {"an empty value is a field", "a=&b=2", {{"a", ""}, {"b", "2"}}},
        {"a name without '=' has the value \"\"", "flag&b", {{"flag", ""}, {"b", ""}}},
        {"'=' inside a value is the value's", "a=b=c&d==", {{"a", "b=c"}, {"d", "="}}},
        {"an empty name is a field", "=v", {{"", "v"}}},
        {"empty sequences are skipped", "&&a=1&&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"'+' is a space", "first+name=J+Doe", {{"first name", "J Doe"}}},
        {"escapes in either case", "%41%4a=%7e%2B%3d%26", {{"AJ", "~+=&"}}},
        {"malformed escapes stay",
         "k=%&l=%4&m=%zz&n=%4g",
         {{"k", "%"}, {"l", "%4"}, {"m", "%zz"}, {"n", "%4g"}}},
        {"an escape ends the text", "k=%41", {{"k", "A"}}},
        {"raw high bytes pass", "k=\xc3\xa9%ff", {{"k", "\xc3\xa9\xff"}}},
        {"repeated names are all kept", "x=1&x=2", {{"x", "1"}, {"x", "2"}}},
    };
    // For example, &&a=1&&&b=2& gives just a and b: an empty sequence between '&' makes no field,
    // while =v with an empty name does.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.description) + ": '" + c.text + "'");
        const Decoded decoded = decode(c.text);
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.fields, c.fields);
    }
}

// Limits count decoded bytes. k=%41%41%41%41 decodes to AAAA, 4 bytes, and is accepted with
// field_bytes 4; a trailing '+' adds a fifth byte, a space, and is refused with 413. A NUL
// anywhere gives 400. A list too small for the fields gives 413, even a list of 0 for a single
// field.
TEST(FormDecode, RefusesANulAndWhatExceedsALimitInsteadOfCuttingIt) {
    const std::string four(4, 'v');
    struct Case {
        const char *description;
        std::string text;
        size_t field_bytes;
        size_t capacity;
        int status;
    } cases[] = {
        {"a decoded NUL in a value", "password=s3cret%21%00junk", 64, 16, 400},
        {"a decoded NUL in a name", "a%00=1", 64, 16, 400},
        {"a raw NUL in a value", std::string("a=x\0y", 5), 64, 16, 400},
        {"a NUL after the first field", "a=1&b=%00", 64, 16, 400},
        {"a value of field_bytes", "k=" + four, 4, 16, 0},
        {"a value one over", "k=" + four + "v", 4, 16, 413},
        {"a name of field_bytes", four + "=1", 4, 16, 0},
        {"a name one over", four + "n", 4, 16, 413},
        {"escapes count decoded", "k=%41%41%41%41", 4, 16, 0},
        {"escapes one over", "k=%41%41%41%41+", 4, 16, 413},
        {"as many fields as the list holds", "a&b&c", 64, 3, 0},
        {"one field more", "a&b&c&d", 64, 3, 413},
        {"no room at all", "a", 64, 0, 413},
        {"skipped sequences take no room", "&&a&&b&&", 64, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.description) + ": '" + c.text + "'");
        EXPECT_EQ(decode(c.text, c.field_bytes, c.capacity).status, c.status);
    }
}

TEST(FormDecode, KeepsANulInAValueWithItsLengthOnlyWhenAllowed) {
    // With NULs allowed, password keeps s3cret!, NUL, junk as 12 bytes by its length, and b's
    // value is the single NUL byte.
    const Decoded kept = decode("password=s3cret%21%00junk&b=%00", 64, 16, true);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.fields, (Fields{{"password", std::string("s3cret!\0junk", 12)},
                                   {"b", std::string(1, '\0')}}));
    EXPECT_EQ(decode("a%00=1", 64, 16, true).status, 400) << "a name never holds one";
}

TEST(FormDecode, BoundsTheFieldsOfABodyByItsLength) {
    // 5 bytes hold at most 3 fields, as in a&b&c. The bound for SIZE_MAX comes out without
    // overflowing.
    EXPECT_EQ(urlencoded_most_fields(0), 0u);
    EXPECT_EQ(urlencoded_most_fields(1), 1u);
    EXPECT_EQ(urlencoded_most_fields(5), 3u); // "a&b&c"
    EXPECT_EQ(urlencoded_most_fields(SIZE_MAX), SIZE_MAX / 2 + 1);
}

// Leading zeros are allowed, and the full unsigned 64-bit range is valid up to
// 18446744073709551615; one more is TOO_LARGE. A non-digit anywhere makes the text MALFORMED, even
// after digits that already overflow, so the whole text is checked. Signs, hex, and spaces on
// either side are refused.
TEST(ContentLength, ReadsDigitsAloneWithoutOverflow) {
    struct Case {
        const char *text;
        enum content_length_kind kind;
        unsigned long long value;
    } cases[] = {
        {nullptr, CONTENT_LENGTH_ABSENT, 0},
        {"", CONTENT_LENGTH_ABSENT, 0},
        {"0", CONTENT_LENGTH_VALID, 0},
        {"007", CONTENT_LENGTH_VALID, 7},
        {"4294967295", CONTENT_LENGTH_VALID, 4294967295ULL},
        {"4294967296", CONTENT_LENGTH_VALID, 4294967296ULL},
        {"4294967299", CONTENT_LENGTH_VALID, 4294967299ULL},
        {"18446744073709551615", CONTENT_LENGTH_VALID, 18446744073709551615ULL},
        {"18446744073709551616", CONTENT_LENGTH_TOO_LARGE, 0},
        {"99999999999999999999", CONTENT_LENGTH_TOO_LARGE, 0},
        {"-1", CONTENT_LENGTH_MALFORMED, 0},
        {"+5", CONTENT_LENGTH_MALFORMED, 0},
        {"0x10", CONTENT_LENGTH_MALFORMED, 0},
        {" 5", CONTENT_LENGTH_MALFORMED, 0},
        {"5 ", CONTENT_LENGTH_MALFORMED, 0},
        {"99999999999999999999x", CONTENT_LENGTH_MALFORMED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? std::string("'") + c.text + "'" : "unset");
        // Only a VALID parse writes value; every other kind must leave the 12345 set here.
        unsigned long long value = 12345;
        EXPECT_EQ(content_length_parse(c.text, &value), c.kind);
        EXPECT_EQ(value, c.kind == CONTENT_LENGTH_VALID ? c.value : 12345);
    }
}

TEST(RequestChecks, MatchesMediaTypesAndMethodsByTheirRules) {
    // The media type is matched without regard to case, ignoring whitespace around it and
    // parameters after ';'. A type that only starts with the urlencoded name, with an x added, is
    // none.
    EXPECT_EQ(body_kind("application/x-www-form-urlencoded"), unsigned(CGI_BODY_URLENCODED));
    EXPECT_EQ(body_kind(" Application/X-WWW-Form-URLEncoded ; charset=UTF-8"),
              unsigned(CGI_BODY_URLENCODED));
    EXPECT_EQ(body_kind("multipart/form-data; boundary=x"), unsigned(CGI_BODY_MULTIPART));
    EXPECT_EQ(body_kind("application/x-www-form-urlencodedx"), unsigned(CGI_BODY_NONE));
    EXPECT_EQ(body_kind("text/plain"), unsigned(CGI_BODY_NONE));
    EXPECT_EQ(body_kind(""), unsigned(CGI_BODY_NONE));
    // Methods must match a whole list entry, case included, with or without a space after the
    // comma. So post, the prefix GE and the empty name are not listed.
    EXPECT_TRUE(method_listed("POST", "GET, HEAD, POST"));
    EXPECT_TRUE(method_listed("HEAD", "GET,HEAD"));
    EXPECT_FALSE(method_listed("post", "GET, HEAD, POST"));
    EXPECT_FALSE(method_listed("GE", "GET"));
    EXPECT_FALSE(method_listed("", "GET"));
    // A list is refused when it has CR or LF in it, holds only separators, or reaches 256
    // characters; 255 passes.
    EXPECT_FALSE(methods_list_valid("GET\r\nX: y"));
    EXPECT_FALSE(methods_list_valid(" , "));
    EXPECT_FALSE(methods_list_valid(std::string(256, 'A').c_str()));
    EXPECT_TRUE(methods_list_valid(std::string(255, 'A').c_str()));
}

// refusal_format returns the number of bytes written. A 405 with an Allow list gets that header
// and a text body. The unknown status 499 gets the reason Unknown, and a true last argument leaves
// the body out.
TEST(Refusal, FormatsAWholeResponseWithCrlfHeaderLines) {
    char out[512];
    std::string expected = "Status: 405 Method Not Allowed\r\nContent-Type: text/plain\r\n"
                           "Allow: GET, HEAD\r\n\r\n405 Method Not Allowed\n";
    EXPECT_EQ(std::string(out, refusal_format(out, sizeof out, 405, "GET, HEAD", false)), expected);
    expected = "Status: 499 Unknown\r\nContent-Type: text/plain\r\n\r\n";
    EXPECT_EQ(std::string(out, refusal_format(out, sizeof out, 499, nullptr, true)), expected);
    // 0 comes back for an Allow text with a newline, for status 399, and for a 40-byte buffer with
    // 413.
    EXPECT_EQ(refusal_format(out, sizeof out, 405, "GET\nX", false), 0u);
    EXPECT_EQ(refusal_format(out, sizeof out, 399, nullptr, false), 0u);
    EXPECT_EQ(refusal_format(out, 40, 413, nullptr, false), 0u);
}

TEST(Cookies, ParsesTheHeaderLenientlyAndComparesNamesExactly) {
    // Spaces around names and values are trimmed (theme = dark) and the first '=' splits (a=b=c).
    // Quotes stay. Entries without '=' or with an empty name (bare, =anon) are dropped, so 9
    // entries give 7 cookies.
    std::string header = " xsid=1; sid=abc ;SID=upper;theme = dark ; empty=; bare; =anon;"
                         "q=\"quoted value\";a=b=c";
    const size_t count = cookie_header_count(header.data(), header.size());
    std::vector<struct cgi_cookie> cookies(count);
    // count sizes the array and must equal the number the parse stores.
    ASSERT_EQ(cookie_header_parse(&header[0], header.size(), cookies.data(), count), count);
    std::vector<std::string> parsed;
    for (const struct cgi_cookie &cookie : cookies) {
        EXPECT_EQ(cookie.value_length, strlen(cookie.value));
        parsed.push_back(std::string(cookie.name, cookie.name_length) + "|" + cookie.value);
    }
    EXPECT_EQ(parsed, (std::vector<std::string>{"xsid|1", "sid|abc", "SID|upper", "theme|dark",
                                                "empty|", "q|\"quoted value\"", "a|b=c"}));

    // cgi_http points at this test's vector only until cookie_count is reset to 0 below, so no
    // later lookup walks it.
    cgi_http.cookies = cookies.data();
    cgi_http.cookie_count = count;
    // Names compare exactly, case included, and xsi, a prefix of xsid, finds nothing.
    EXPECT_STREQ(cgi_cookie("sid"), "abc");
    EXPECT_STREQ(cgi_cookie("SID"), "upper");
    EXPECT_STREQ(cgi_cookie("empty"), "");
    EXPECT_EQ(cgi_cookie("xsi"), nullptr);
    EXPECT_EQ(cgi_cookie("bare"), nullptr);
    cgi_http.cookie_count = 0;
}

TEST(FormLookup, FindsFieldsBySourceAndOccurrence) {
    const struct cgi_field fields[] = {
        {"id", "q1", 2, 2, CGI_FROM_QUERY, nullptr}, {"id", "b1", 2, 2, CGI_FROM_BODY, nullptr},
        {"ID", "B2", 2, 2, CGI_FROM_BODY, nullptr},  {"id", "b2", 2, 2, CGI_FROM_BODY, nullptr},
        {"note", "", 4, 0, CGI_FROM_BODY, nullptr},
    };
    cgi_http.fields = fields;
    cgi_http.field_count = sizeof fields / sizeof fields[0];
    // Occurrences count from 1 among fields of that name and source, and ID differs in case so it
    // is skipped. With any source, id sits at 0, 1 and 3, so the third is fields[3]. With body
    // only, id sits at 1 and 3, so the second is fields[3]. Occurrence 0 finds nothing.
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_ANY, 1), &fields[0]);
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_ANY, 3), &fields[3]);
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_BODY, 1), &fields[1]);
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_BODY, 2), &fields[3]);
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_QUERY, 2), nullptr);
    EXPECT_EQ(cgi_find_field("id", CGI_FROM_ANY, 0), nullptr);
    EXPECT_EQ(cgi_find_field("i", CGI_FROM_ANY, 1), nullptr);
    EXPECT_STREQ(cgi_field_value("note"), "");
    EXPECT_EQ(cgi_field_value("missing"), nullptr);
    // Reset so that later tests see no fields pointing at this stack array.
    cgi_http.field_count = 0;
}

TEST(FormLookup, ReadsRequestHeadersByTheirHttpNames) {
    setenv("HTTP_USER_AGENT", "curl/7.88.1", 1);
    setenv("HTTP_X_FORWARDED_FOR", "10.0.0.1", 1);
    // A header name maps to its HTTP_ variable regardless of case, with '-' becoming '_'. A space
    // does not map, and a shorter name does not match the longer variable.
    EXPECT_STREQ(cgi_request_header("User-Agent"), "curl/7.88.1");
    EXPECT_STREQ(cgi_request_header("user-agent"), "curl/7.88.1");
    EXPECT_STREQ(cgi_request_header("X-Forwarded-For"), "10.0.0.1");
    EXPECT_EQ(cgi_request_header("User-Agen"), nullptr);
    EXPECT_EQ(cgi_request_header("User Agent"), nullptr);
    EXPECT_EQ(cgi_request_header(""), nullptr);
    // cgi_variable takes the variable's own name instead.
    EXPECT_STREQ(cgi_variable("HTTP_USER_AGENT"), "curl/7.88.1");
    EXPECT_EQ(cgi_variable("CGI_NOT_SET_ANYWHERE"), nullptr);
    unsetenv("HTTP_USER_AGENT");
    unsetenv("HTTP_X_FORWARDED_FOR");
}

TEST(Environment, FindsInOnePassWhatGetenvFinds) {
    // HTTP_HOSTNAME is set so that HTTP_HOST must match on its whole name, and HTTP, a prefix of
    // both, must find nothing. HTTPS set to empty gives "" rather than null, and the unset
    // REMOTE_USER gives null.
    setenv("HTTP_HOSTNAME", "long", 1);
    setenv("HTTP_HOST", "router.lan", 1);
    setenv("HTTPS", "", 1);
    unsetenv("REMOTE_USER");
    const char *const names[] = {"HTTP_HOST", "HTTPS", "REMOTE_USER", "HTTP"};
    const char *values[4];
    cgi_environment_values(names, values, 4);
    EXPECT_STREQ(values[0], "router.lan");
    EXPECT_STREQ(values[1], "");
    EXPECT_EQ(values[2], nullptr);
    EXPECT_EQ(values[3], nullptr);
    unsetenv("HTTP_HOSTNAME");
    unsetenv("HTTP_HOST");
    unsetenv("HTTPS");
}

// A raw body of 5000 bytes but a decoded-text region of 300, with a read buffer as long as the
// body. Both FormBlock tests share these sizes.
struct form_sizes multipart_sizes() {
    struct form_sizes sizes = {};
    sizes.query_length = 10;
    sizes.body_length = 5000;
    sizes.text_length = 300;
    sizes.cookie_length = 7;
    sizes.field_capacity = 3;
    sizes.upload_capacity = 2;
    sizes.cookie_capacity = 1;
    sizes.read_buffer_length = 5000;
    return sizes;
}

TEST(FormBlock, RefusesSizesThatOverflow) {
    struct Case {
        const char *description;
        size_t form_sizes::*member;
        size_t value;
    } cases[] = {
        {"texts", &form_sizes::text_length, SIZE_MAX},
        {"fields", &form_sizes::field_capacity, SIZE_MAX / sizeof(struct cgi_field) + 1},
        {"uploads", &form_sizes::upload_capacity, SIZE_MAX / sizeof(struct cgi_upload) + 1},
        {"the read buffer", &form_sizes::read_buffer_length, SIZE_MAX - 100},
    };
    // Unchanged sizes must give a block larger than the 5000-byte read buffer, the 300 text bytes
    // and the parser together. Then one size pushed to overflow its product or sum must give 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        struct form_sizes sizes = multipart_sizes();
        EXPECT_GT(form_block_size(&sizes), 5300u + sizeof(struct multipart_parser));
        sizes.*c.member = c.value;
        EXPECT_EQ(form_block_size(&sizes), 0u);
    }
}

// Every part of a multipart request's block lies inside it, aligned for
// its type, and apart from every other: the decoding may fill each whole.
TEST(FormBlock, LaysOutEachPartInsideTheBlockApartFromTheOthers) {
    const struct form_sizes sizes = multipart_sizes();
    // Rounded up to whole max_align_t elements, so the vector holds at least the block's size at
    // an aligned base.
    std::vector<std::max_align_t> memory(form_block_size(&sizes) / sizeof(std::max_align_t) + 1);
    char *base = reinterpret_cast<char *>(memory.data());
    struct form_layout layout;
    form_block_place(&layout, base, &sizes);
    // Checks a part's alignment and returns its byte range as offsets from base, with the end
    // excluded.
    const auto span = [&](const void *start, size_t length, size_t alignment) {
        const char *at = static_cast<const char *>(start);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u);
        return std::make_pair(at - base, at - base + static_cast<ptrdiff_t>(length));
    };
    // Each text region counts its NUL, and the array lengths use the capacities of
    // multipart_sizes: 3 fields, 2 uploads and 1 cookie.
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> spans = {
        span(layout.results, sizeof *layout.results, alignof(struct form_results)),
        span(layout.query.text, layout.query.length + 1, 1),
        span(layout.body.text, layout.body.length + 1, 1),
        span(layout.cookie.text, layout.cookie.length + 1, 1),
        span(layout.fields, 3 * sizeof(struct cgi_field), alignof(struct cgi_field)),
        span(layout.uploads, 2 * sizeof(struct cgi_upload), alignof(struct cgi_upload)),
        span(layout.cookies, sizeof(struct cgi_cookie), alignof(struct cgi_cookie)),
        span(layout.parser, sizeof(struct multipart_parser), alignof(struct multipart_parser)),
        span(layout.read_buffer, layout.read_buffer_length, 1),
    };
    // Once the ranges are sorted by start, none may start before the previous one ends, and none
    // may end past layout.size.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(spans[i].first, i == 0 ? 0 : spans[i - 1].second);
        EXPECT_LE(spans[i].second, static_cast<ptrdiff_t>(layout.size));
    }
    // The body region has text_length 300 bytes with its NUL at text[300], while body_length keeps
    // the raw 5000.
    EXPECT_EQ(layout.body.length, 300u);
    EXPECT_EQ(layout.body_length, 5000u);
    EXPECT_EQ(layout.body.text[300], '\0');
}

// The sizing of a multipart body's block rests on the shortest part the
// parser takes: a body of shortest parts holds as many as planned, and a
// part one byte shorter is refused.
TEST(FormMultipart, PlansForEveryPartTheShortestPartsOfABodyCanHold) {
    // A part with a one-byte name and no content. Each further part adds CRLF before its
    // delimiter, and the close delimiter follows with its own CRLF.
    const std::string part = "--b\r\nContent-Disposition:form-data;name=n\r\n\r\n";
    for (size_t count : {1, 2, 10, 1000}) {
        SCOPED_TRACE(count);
        std::string body;
        for (size_t i = 0; i < count; ++i) {
            body += (i == 0 ? "" : "\r\n") + part;
        }
        body += "\r\n--b--";
        EXPECT_EQ(parse_multipart(body, "b", {}).parts.size(), count);
        // form_multipart_most_parts of the body's length must cover every part the body actually
        // held, up to 1000.
        EXPECT_GE(form_multipart_most_parts(body.size()), count);
    }
    EXPECT_EQ(
        parse_multipart("--b\r\nContent-Disposition:form-data;name=\r\n\r\n\r\n--b--", "b", {})
            .status,
        400);
}

TEST(FormMultipart, PlansTheTextsOfEachPartWithinItsLimits) {
    // A text part: a name and a value of field_bytes; a file part: its
    // header block; each text with its NUL.
    EXPECT_EQ(form_multipart_text_bytes(4, 1024), 4u * (MULTIPART_HEADER_MAX + 3));
    EXPECT_EQ(form_multipart_text_bytes(1, 65536), MULTIPART_HEADER_MAX + 65536u + 3);
    EXPECT_EQ(form_multipart_text_bytes(0, 65536), 0u);
    // The plan saturates at SIZE_MAX instead of wrapping, whether field_bytes or the part count is
    // huge; 0 parts plan no bytes.
    EXPECT_EQ(form_multipart_text_bytes(2, SIZE_MAX), SIZE_MAX);
    EXPECT_EQ(form_multipart_text_bytes(SIZE_MAX / 1000, 65536), SIZE_MAX);
    // The read buffer takes the body's length for a short body, and 65536 for a body of 16 MiB.
    EXPECT_EQ(form_multipart_read_buffer_length(100), 100u);
    EXPECT_EQ(form_multipart_read_buffer_length(16u << 20), 65536u);
}

} // namespace
