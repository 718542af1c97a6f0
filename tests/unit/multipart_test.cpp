/*
 * Tests the multipart boundary parser and the body parser through parse_multipart. Helpers build
 * bodies with boundary "b" from part, disposition and close_delimiter, and build the expected
 * RecordedParts with field, file and unfinished. expect_parses runs each body whole, byte by byte,
 * and, for bodies of at most 600 bytes, cut in two at every place. Each run must break no handler
 * rule and give the same status and parts. Further tests probe the header-block limit, the longest
 * boundary, how much content the parser holds back, refusals from the handler and invalid
 * boundaries.
 */
#include "multipart_record.h"

#include "cgi/multipart.h"

#include <gtest/gtest.h>
#include <ostream>

// Defined outside the anonymous namespace, in RecordedPart's own global namespace, so that
// googletest's lookup finds it when printing a failed comparison.
void PrintTo(const RecordedPart &part, std::ostream *out) {
    *out << "{" << testing::PrintToString(part.name) << ", "
         << (part.filename ? testing::PrintToString(*part.filename) : "no file") << ", "
         << testing::PrintToString(part.media_type) << ", " << testing::PrintToString(part.content)
         << (part.ended ? "}" : ", unfinished}");
}

namespace {

using Parts = std::vector<RecordedPart>;

std::string repeat(const std::string &piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A part of a body whose boundary is "b": its delimiter line, its headers
// (each ending in CRLF), the empty line and its content.
std::string part(const std::string &headers, const std::string &content) {
    // The CRLF after the content belongs to the next delimiter, not to the content.
    return "--b\r\n" + headers + "\r\n" + content + "\r\n";
}

std::string disposition(const std::string &parameters) {
    return "Content-Disposition: form-data; " + parameters + "\r\n";
}

const std::string close_delimiter = "--b--\r\n";

RecordedPart field(const std::string &name, const std::string &content) {
    // A text part has no filename and an empty media type, and it ended.
    return {name, std::nullopt, "", content, true};
}

RecordedPart file(const std::string &name, const std::string &filename,
                  const std::string &media_type, const std::string &content) {
    return {name, filename, media_type, content, true};
}

// For a part whose part_ends never came, as when a body stops inside it.
RecordedPart unfinished(RecordedPart part) {
    part.ended = false;
    return part;
}

struct BodyCase {
    const char *description;
    std::string body;
    Parts parts;
    int status;
};

void expect_run(const RecordedParse &run, const BodyCase &c) {
    EXPECT_EQ(run.broken, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.parts, c.parts);
}

// Each body fed whole, byte by byte, and (when short) cut in two at every
// place, must give the same parts and status.
void expect_parses(const std::vector<BodyCase> &cases, const std::string &boundary = "b") {
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(std::string(c.description) + ": body '" + c.body + "'");
        {
            SCOPED_TRACE("fed whole");
            expect_run(parse_multipart(c.body, boundary, {}), c);
        }
        {
            SCOPED_TRACE("fed byte by byte");
            expect_run(parse_multipart(c.body, boundary, {1}), c);
        }
        // Pieces of cut then SIZE_MAX feed cut bytes first and the rest in one, so every split
        // point between two feeds is tried.
        for (size_t cut = 1; c.body.size() <= 600 && cut < c.body.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            expect_run(parse_multipart(c.body, boundary, {cut, SIZE_MAX}), c);
        }
    }
}

struct BoundaryCase {
    const char *description;
    std::string content_type;
    int status;
    std::string boundary;
};

// A boundary takes 1 to 70 characters from a fixed set, quoted or not. It must be the only
// boundary parameter of multipart/form-data, and nothing may follow its value.
TEST(MultipartBoundary, TakesOneToSeventyBoundaryCharactersQuotedOrNot) {
    const std::string seventy = repeat("0123456789", 7);
    const std::string every_kind = "'()+_,-./:=? Az09";
    const BoundaryCase cases[] = {
        {"a browser's", "multipart/form-data; boundary=----WebKitFormBoundaryx7", 0,
         "----WebKitFormBoundaryx7"},
        {"type and name in any case, no space", "Multipart/Form-Data;BOUNDARY=AaB03x", 0, "AaB03x"},
        {"quoted, with every kind of character",
         "multipart/form-data; boundary=\"" + every_kind + "\"", 0, every_kind},
        {"unquoted, with characters no token has", "multipart/form-data; boundary=a:b=c?", 0,
         "a:b=c?"},
        {"among other parameters and empty ones",
         " multipart/form-data ;; charset=\"x;y\"\t; boundary=z ;", 0, "z"},
        {"70 characters", "multipart/form-data; boundary=" + seventy, 0, seventy},
        {"71 characters", "multipart/form-data; boundary=" + seventy + "x", 400, ""},
        {"2,000 characters", "multipart/form-data; boundary=" + repeat("x", 2000), 400, ""},
        {"71 characters quoted", "multipart/form-data; boundary=\"" + seventy + "x\"", 400, ""},
        {"none", "multipart/form-data", 400, ""},
        {"none among others", "multipart/form-data; charset=utf-8", 400, ""},
        {"empty", "multipart/form-data; boundary=", 400, ""},
        {"empty and quoted", "multipart/form-data; boundary=\"\"", 400, ""},
        {"an unterminated quote", "multipart/form-data; boundary=\"abc", 400, ""},
        {"a quote escaped at the end", "multipart/form-data; boundary=\"abc\\\"", 400, ""},
        {"a character outside the set", "multipart/form-data; boundary=a@b", 400, ""},
        {"a backslash, kept, outside the set", "multipart/form-data; boundary=\"a\\b\"", 400, ""},
        {"a tab", "multipart/form-data; boundary=\"a\tb\"", 400, ""},
        {"ending in a space", "multipart/form-data; boundary=\"ab \"", 400, ""},
        {"given twice", "multipart/form-data; boundary=a; boundary=a", 400, ""},
        {"another type", "multipart/mixed; boundary=a", 400, ""},
        {"a longer type", "multipart/form-datax; boundary=a", 400, ""},
        {"no ';' before it", "multipart/form-data boundary=a", 400, ""},
        {"a space before '='", "multipart/form-data; boundary =a", 400, ""},
        {"bytes after its value", "multipart/form-data; boundary=a b", 400, ""},
        {"a parameter without '='", "multipart/form-data; charset; boundary=a", 400, ""},
        {"empty text", "", 400, ""},
    };
    for (const BoundaryCase &c : cases) {
        SCOPED_TRACE(std::string(c.description) + ": '" + c.content_type + "'");
        // One byte over the limit, for the NUL that is checked after the boundary.
        char boundary[MULTIPART_BOUNDARY_MAX + 1];
        size_t length = 0;
        EXPECT_EQ(multipart_boundary(c.content_type.c_str(), boundary, &length), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::string(boundary, length), c.boundary);
            EXPECT_EQ(boundary[length], '\0');
        }
    }
}

TEST(MultipartBody, HandsOverEachPartsHeadersAndContent) {
    const std::string a = part(disposition("name=\"a\""), "1");
    // Content is handed over byte for byte: NUL, CR, LF and 0xff included. The first delimiter
    // needs no CRLF before it, while a later one does, so --b right after a part's empty line
    // stays content.
    expect_parses({
        {"a text part and a file part",
         a +
             part(disposition("name=\"f\"; filename=\"x.bin\"") +
                      "Content-Type: application/octet-stream\r\n",
                  std::string("\0\x01\r\n\xff", 5)) +
             close_delimiter,
         {field("a", "1"),
          file("f", "x.bin", "application/octet-stream", std::string("\0\x01\r\n\xff", 5))},
         0},
        {"a preamble and an epilogue are ignored",
         "preamble --b\r\n" + a + "--b--epilogue\r\n--b\r\n",
         {field("a", "1")},
         0},
        {"the close delimiter alone", "--b--", {}, 0},
        {"a delimiter look-alike in the preamble",
         "x--b\r\n" + disposition("name=a") + "\r\n--b--",
         {},
         0},
        {"an empty part", part(disposition("name=e"), "") + close_delimiter, {field("e", "")}, 0},
        {"padding after the delimiters",
         "--b \t\r\n" + disposition("name=a") + "\r\n1\r\n--b\t\r\n" + disposition("name=c") +
             "\r\n2\r\n--b--",
         {field("a", "1"), field("c", "2")},
         0},
        {"the empty line's CRLF starts no delimiter",
         part(disposition("name=a"), "--b\r\nx") + close_delimiter,
         {field("a", "--b\r\nx")},
         0},
        {"bare LFs, bare CRs and NULs in content are content",
         part(disposition("name=a"), std::string("x\ny\rz\0\n\r", 8)) + close_delimiter,
         {field("a", std::string("x\ny\rz\0\n\r", 8))},
         0},
    });
}

TEST(MultipartBody, KeepsDelimiterLookAlikesInContent) {
    const std::string headers = disposition("name=a");
    // Each text comes near a delimiter but differs in a byte, lacks one, or stops before one
    // completes, so each must stay content.
    const std::string look_alikes[] = {
        "x--b",   "--b",   "\r\n--bX", "\r\n--bb",     "\r\n--b-X",   "\r\n--b-", "\r\n--b-\r\n-",
        "\r\n--", "\r\n-", "\r",       "\r\n--b-\r\r", "a\r\n--b-\r", "\r\r\n--", "\n--b\r\n",
    };
    std::vector<BodyCase> cases;
    for (const std::string &content : look_alikes) {
        cases.push_back(
            {"a look-alike", part(headers, content) + close_delimiter, {field("a", content)}, 0});
    }
    expect_parses(cases);
}

TEST(MultipartBody, ReadsParametersAndHeadersByTheirGrammar) {
    const auto body = [](const std::string &headers) {
        return part(headers, "1") + close_delimiter;
    };
    expect_parses({
        {"quoted pairs for '\"' and '\\', other backslashes kept",
         body(disposition("name=\"a\\\"b\\\\c\\d;\"; filename=\"C:\\x\\\\y\\\"\"")),
         {file("a\"b\\c\\d;", "C:\\x\\y\"", "", "1")},
         0},
        {"a file name with NUL, '/' and high bytes",
         body(disposition(std::string("name=f; filename=\"../a\0b/\xff\"", 27))),
         {file("f", std::string("../a\0b/\xff", 8), "", "1")},
         0},
        {"an empty file name is a file",
         body(disposition("name=f; filename=\"\"")),
         {file("f", "", "", "1")},
         0},
        {"unquoted values",
         body(disposition("name=a; filename=x.txt")),
         {file("a", "x.txt", "", "1")},
         0},
        {"names of headers and parameters in any case, no spaces",
         body("content-DISPOSITION:Form-Data;NAME=a;FileName=x\r\nCONTENT-type:t/p\r\n"),
         {file("a", "x", "t/p", "1")},
         0},
        {"Content-Type kept as sent, less the whitespace around it",
         body(disposition("name=a") + "Content-Type: \t text/plain; charset=\"utf-8\" \t\r\n"),
         {{"a", std::nullopt, "text/plain; charset=\"utf-8\"", "1", true}},
         0},
        {"an empty Content-Type",
         body(disposition("name=a") + "Content-Type:\r\n"),
         {field("a", "1")},
         0},
        {"other headers and parameters ignored, empty parameters allowed",
         body("X-Other: 1\r\nContent-Disposition: form-data;; filename*=utf-8''y; name=a;\r\n"
              "Content-Transfer-Encoding: binary\r\n"),
         {field("a", "1")},
         0},
    });
}

TEST(MultipartBody, RefusesMalformedBodiesWith400) {
    const std::string a = part(disposition("name=a"), "1");
    const auto headers = [](const std::string &headers) {
        return part(headers, "1") + close_delimiter;
    };
    // An unfinished part shows part_begins reached before the refusal. Each defect in a header
    // block refuses the part before part_begins.
    expect_parses({
        {"an empty body", "", {}, 400},
        {"no delimiter at all", "just text\r\n--x--", {}, 400},
        {"no closing delimiter", a, {unfinished(field("a", "1"))}, 400},
        {"the end after a boundary", a + "--b", {unfinished(field("a", "1"))}, 400},
        {"the end after a boundary and a dash", a + "--b-", {unfinished(field("a", "1"))}, 400},
        {"the end inside a header block", "--b\r\nContent-Disposition: form", {}, 400},
        {"the end in a delimiter's padding", a + "--b \t", {unfinished(field("a", "1"))}, 400},
        {"the end after a delimiter's CR", a + "--b\r", {unfinished(field("a", "1"))}, 400},
        {"a part without a name", headers(disposition("filename=x")), {}, 400},
        {"an empty name", headers(disposition("name=\"\"")), {}, 400},
        {"no Content-Disposition", headers("Content-Type: text/plain\r\n"), {}, 400},
        {"an empty header block", headers(""), {}, 400},
        {"another disposition", headers("Content-Disposition: attachment; name=a\r\n"), {}, 400},
        {"a longer disposition", headers("Content-Disposition: form-datax; name=a\r\n"), {}, 400},
        {"two Content-Dispositions",
         headers(disposition("name=a") + disposition("name=b")),
         {},
         400},
        {"a name twice", headers(disposition("name=a; name=a")), {}, 400},
        {"a file name twice", headers(disposition("name=a; filename=x; filename=x")), {}, 400},
        {"two Content-Types",
         headers(disposition("name=a") + "Content-Type: a/b\r\nContent-Type: a/b\r\n"),
         {},
         400},
        {"a folded line", headers("Content-Disposition: form-data;\r\n name=a\r\n"), {}, 400},
        {"a line without ':'", headers(disposition("name=a") + "X-Other\r\n"), {}, 400},
        {"a space before ':'", headers("Content-Disposition : form-data; name=a\r\n"), {}, 400},
        {"an unterminated quote", headers(disposition("name=\"a")), {}, 400},
        {"a space before '='", headers(disposition("name =a")), {}, 400},
        {"bytes after a quoted value", headers(disposition("name=\"a\"x")), {}, 400},
        {"a bare LF ending a header line",
         headers("Content-Disposition: form-data; name=a\n"),
         {},
         400},
        {"a bare CR in a header line",
         headers("Content-Disposition: form-data; name=a\r\r\n"),
         {},
         400},
        {"a bare LF ending the header block",
         "--b\r\n" + disposition("name=a") + "\n1\r\n--b--",
         {},
         400},
        {"a bare LF after the first delimiter",
         "--b\n" + disposition("name=a") + "\r\n--b--",
         {},
         400},
        {"a bare LF after a delimiter", a + "--b\n--b--", {unfinished(field("a", "1"))}, 400},
        {"a CR after a delimiter without its LF",
         a + "--b\rx--b--",
         {unfinished(field("a", "1"))},
         400},
        {"padding followed by another byte",
         a + "--b \tx\r\n--b--",
         {unfinished(field("a", "1"))},
         400},
        {"padding followed by a bare LF", a + "--b \n--b--", {unfinished(field("a", "1"))}, 400},
    });
}

TEST(MultipartBody, TakesAHeaderBlockOfExactlyTheLimitAndRefusesOneByteMore) {
    // "--b\r\n", then the block: its one line, its CRLF and the empty line.
    const std::string start = "Content-Disposition: form-data; name=a; filename=\"";
    // Leaves room for the closing quote (1) and the CRLF of the line plus the empty line's CRLF
    // (4), so the block is exactly MULTIPART_HEADER_MAX.
    const size_t filename_length = MULTIPART_HEADER_MAX - start.size() - 1 - 4;
    const std::string filename(filename_length, 'n');
    const std::string at_limit = start + filename + "\"\r\n\r\n";
    ASSERT_EQ(at_limit.size(), size_t{MULTIPART_HEADER_MAX});
    // Adds the 6 bytes of a line X: 1 and drops 5 filename bytes, making the block one byte longer
    // with the same Content-Disposition.
    const std::string over = "X: 1\r\n" + start + filename.substr(5) + "\"\r\n\r\n";
    ASSERT_EQ(over.size(), size_t{MULTIPART_HEADER_MAX} + 1);
    expect_parses({
        {"a block of the limit",
         "--b\r\n" + at_limit + "1\r\n--b--",
         {file("a", filename, "", "1")},
         0},
        {"a block one byte over", "--b\r\n" + over + "1\r\n--b--", {}, 400},
        {"a line over the limit",
         "--b\r\n" + std::string(MULTIPART_HEADER_MAX, 'x') + "\r\n\r\n",
         {},
         400},
    });
}

TEST(MultipartBody, FindsTheDelimitersOfTheLongestBoundary) {
    // Five characters repeated 14 times makes the 70-character longest boundary.
    const std::string boundary = repeat("-_=+/", 14);
    ASSERT_EQ(boundary.size(), size_t{MULTIPART_BOUNDARY_MAX});
    const std::string delimiter = "\r\n--" + boundary;
    // A delimiter with its last byte changed, a delimiter followed by X, one followed by a single
    // dash, and a 20-byte prefix of one: none ends the part.
    const std::string near_miss = delimiter.substr(0, delimiter.size() - 1) + "x" + delimiter +
                                  "X" + delimiter + "-" + delimiter.substr(0, 20);
    expect_parses(
        {{"look-alikes of a 70-character boundary",
          "--" + boundary + "\r\n" + disposition("name=a") + "\r\n" + near_miss + delimiter + "--",
          {field("a", near_miss)},
          0}},
        boundary);
}

TEST(MultipartBody, HoldsBackNoMoreContentThanADelimiterAndAFinalDash) {
    const std::string boundary = repeat("x", MULTIPART_BOUNDARY_MAX);
    const std::string delimiter = "\r\n--" + boundary;
    // Delimiters followed by a dash or y force the parser to hold back bytes that turn out to be
    // content, and the 300 runs of 4000 bytes add long plain stretches.
    const std::string content = repeat(delimiter + "-", 30) + repeat(delimiter + "y", 30) +
                                repeat(std::string(4000, 'z') + "\r\n", 300);
    const std::string head = "--" + boundary + "\r\n" + disposition("name=a") + "\r\n";
    const std::string body = head + content + delimiter + "--";
    std::vector<bool> content_at(body.size(), false);
    // Only the content bytes count toward most_held.
    for (size_t i = head.size(); i < head.size() + content.size(); ++i) {
        content_at[i] = true;
    }
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const RecordedParse run = parse_multipart(body, boundary, {piece}, {}, content_at);
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.parts.size(), 1u);
        EXPECT_TRUE(run.parts[0].content == content);
        // A delimiter plus a dash cannot be told from the close delimiter until the next byte, so
        // that is the most held. With 1-byte pieces, exactly that much is held at some point.
        EXPECT_LE(run.most_held, delimiter.size() + 1);
        EXPECT_GE(run.most_held, piece == 1 ? delimiter.size() + 1 : 1);
    }
}

TEST(MultipartBody, StopsAtTheStatusAHandlerReturns) {
    const std::string body =
        part(disposition("name=a"), "12345") + part(disposition("name=b"), "6") + close_delimiter;
    for (size_t piece : {size_t{1}, size_t{3}, body.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        RecordedParse run = parse_multipart(body, "b", {piece}, {2, false});
        EXPECT_EQ(run.broken, "");
        EXPECT_EQ(run.status, 413);
        // Refused at part b's part_begins, so a is whole and b is begun with no content.
        EXPECT_EQ(run.parts, (Parts{field("a", "12345"), unfinished(field("b", ""))}));

        run = parse_multipart(body, "b", {piece}, {1, true});
        EXPECT_EQ(run.broken, "");
        EXPECT_EQ(run.status, 413);
        // Refused at a's part_ends, so a is ended and b is never begun.
        EXPECT_EQ(run.parts, (Parts{field("a", "12345")}));

        run = parse_multipart(body, "b", {piece}, {0, false, 3});
        EXPECT_EQ(run.broken, "");
        EXPECT_EQ(run.status, 413);
        ASSERT_EQ(run.parts.size(), 1u);
        EXPECT_FALSE(run.parts[0].ended);
        // Refused once a's content passes 3 bytes. The pieces decide how far past, but the content
        // is always a prefix of 12345.
        EXPECT_GT(run.parts[0].content.size(), 3u);
        EXPECT_EQ(run.parts[0].content,
                  std::string("12345").substr(0, run.parts[0].content.size()));
    }
}

TEST(MultipartBody, RefusesEveryFeedOfAParserStartedWithABoundaryItWouldRefuse) {
    // Empty, ending in a space, holding a CR, or 71 characters long: for each of these, the parse
    // must end with 400.
    for (const std::string &boundary :
         {std::string(), std::string("a b "), std::string("a\rb"), repeat("x", 71)}) {
        SCOPED_TRACE("boundary '" + boundary + "'");
        EXPECT_EQ(parse_multipart("--" + boundary + "--", boundary, {}).status, 400);
    }
}

} // namespace
