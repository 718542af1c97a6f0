// The response calls, each run in a child whose standard output is a pipe, so
// that every case starts from a fresh header block and the exact bytes are
// seen; and the escapers, which share that channel.
#include "cgi/cgi.h"
#include "cgi/output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Written {
    std::string output;  // what reached standard output
    std::string results; // what the calls returned, as "0 1 -1"
    int status = -1;     // the child's exit status
};

// Joins the returned values with single spaces and no leading space, so {0, 1, -1} gives "0 1 -1"
// and an empty list gives "". Because the elements of a braced list are evaluated left to right,
// the calls inside codes({...}) run in the order written, which the sequence cases depend on.
std::string codes(std::initializer_list<long> results) {
    std::string text;
    for (long result : results) {
        text += (text.empty() ? "" : " ") + std::to_string(result);
    }
    return text;
}

// Reads until read returns 0 or -1 and then closes the descriptor. End of file comes only once
// every write end is closed, so the parent must close its own copies first.
std::string read_all(int descriptor) {
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(descriptor);
    return bytes;
}

// Runs `calls` in a child, as a HEAD request when `head` is set, and ends it
// by cgi_exit(0): what it wrote, what the calls returned, and its status.
Written run_response(const std::function<std::string()> &calls, bool head = false) {
    // status keeps -1 when a pipe cannot be made or the child does not exit normally.
    Written written;
    int output[2];
    int results[2];
    if (pipe(output) != 0 || pipe(results) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return written;
    }
    // Flushes before forking so that test output still sitting in the parent's stdio buffer is not
    // copied into the child and written a second time.
    fflush(stdout);
    const pid_t pid = fork();
    // The child's standard output becomes the first pipe. It closes the ends it does not use, so
    // the parent's reads end when the child exits.
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        close(results[0]);
        // Set before the calls run, so that every header and body call sees whether the request is
        // HEAD.
        cgi_http.head = head;
        // The calls run only in this child, so global response state such as an open header block
        // or buffered output starts fresh for each case and goes away with the child.
        const std::string returned = calls();
        // The returned codes cannot reach the parent any other way, so they travel through the
        // second pipe. Exit status 126 marks a failed write there, distinct from the 0 that the
        // sequence cases expect.
        if (write(results[1], returned.data(), returned.size()) < 0) {
            _exit(126);
        }
        // The expected outputs show that cgi_exit writes no missing blank line of its own. A block
        // left open, as in the second-status case, ends without one.
        cgi_exit(0);
    }
    // Without these closes the parent still holds the write ends, and read_all would block
    // forever.
    close(output[1]);
    close(results[1]);
    // Output is drained first because a body larger than a pipe holds would block the child until
    // it is read. The results are a few bytes and fit in the pipe.
    written.output = read_all(output[0]);
    written.results = read_all(results[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as -1.
    written.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return written;
}

// The bytes of a text, with the control and non-ASCII ones as escapes.
std::string shown(const std::string &bytes) {
    // Printable ASCII is kept and every other byte becomes \xNN in upper case, so "a\r" shows as
    // "a\x0D". Eight bytes hold the longest escape, "\xFF", plus its NUL.
    std::string text;
    for (unsigned char byte : bytes) {
        char escape[8];
        snprintf(escape, sizeof escape, byte < 0x20 || byte >= 0x7f ? "\\x%02X" : "%c", byte);
        text += escape;
    }
    return text;
}

// The status line the cases expect when a header or the end of the block comes before any explicit
// status.
const std::string ok = "Status: 200 OK\r\n";

struct HeaderCase {
    std::string name;
    std::string value;
    bool written; // else refused, with nothing written
};

// The cases expect a name made only of token characters, a value with no control byte other than
// tab, and a refusal of Status and of any Location value except a path.
TEST(Response, RefusesEveryHeaderThatCouldInjectOrIsNoToken) {
    const HeaderCase cases[] = {
        {"Content-Type", "text/html; charset=utf-8", true},
        {"X-Tab", "a\tb", true},
        {"X-Empty", "", true},
        {"!#$%&'*+-.^_`|~09azAZ", "v", true},
        {"X-High", "caf\xC3\xA9", true},
        {"X", "a\r\nSet-Cookie: admin=1", false},
        {"X", "a\rb", false},
        {"X", "a\nb", false},
        {"X",
         "a\x01"
         "b",
         false},
        {"X", "a\x1f", false},
        {"X", "a\x7f", false},
        {"X\r\nY", "v", false},
        {"", "v", false},
        {"X Y", "v", false},
        {"X:", "v", false},
        {"X(", "v", false},
        {"X\x7f", "v", false},
        {"caf\xC3\xA9", "v", false},
        {"Status", "200 OK", false},
        {"status", "302 Found", false},
        {"Location", "//evil.test/", false},
        {"location", "/cgi-bin/settings", true},
    };
    // Each case runs in its own child, so a refused or accepted header cannot change how the next
    // one is treated.
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE("'" + shown(c.name) + "': '" + shown(c.value) + "'");
        const Written written =
            run_response([&] { return codes({cgi_header(c.name.c_str(), c.value.c_str())}); });
        // An accepted header returns 0 and yields the default status then "name: value" and CR LF.
        // For {"X-Tab", "a\tb"} that is "Status: 200 OK\r\nX-Tab: a\tb\r\n". A refused one returns
        // -1 and writes nothing, not even the status line.
        EXPECT_EQ(written.results, c.written ? "0" : "-1");
        EXPECT_EQ(written.output, c.written ? ok + c.name + ": " + c.value + "\r\n" : "");
    }
    // A null name and a null value are each refused, and the status line is not written.
    const Written null_texts = run_response([] {
        return codes({cgi_header(nullptr, "v"), cgi_header("X", nullptr)});
    });
    EXPECT_EQ(null_texts.results, "-1 -1");
    EXPECT_EQ(null_texts.output, "");
}

struct SequenceCase {
    const char *description;
    std::function<std::string()> calls;
    bool head;
    std::string output;
    std::string results;
};

// The cases expect cgi_end_headers to return 1 and the other calls 0 on success, so an accepted
// sequence reads "0 0 1 0".
TEST(Response, WritesTheStatusFirstAndEndsTheBlockOnce) {
    const SequenceCase cases[] = {
        {"a status, a header, the body",
         [] {
             return codes({cgi_status(404), cgi_header("Content-Type", "text/plain"),
                           cgi_end_headers(), cgi_print("gone\n")});
         },
         false, "Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\ngone\n", "0 0 1 0"},
        {"the first header without a status",
         [] {
             return codes({cgi_header("A", "1"), cgi_header("B", "2"), cgi_end_headers()});
         },
         false, ok + "A: 1\r\nB: 2\r\n\r\n", "0 0 1"},
        {"nothing but the end", [] { return codes({cgi_end_headers()}); }, false, ok + "\r\n", "1"},
        {"a code without a reason, and the bounds",
         [] {
             // 99 and 600 are refused. 299 is accepted and, having no known reason phrase, is
             // expected as "299 Unknown".
             return codes({cgi_status(99), cgi_status(600), cgi_status(299), cgi_end_headers()});
         },
         false, "Status: 299 Unknown\r\n\r\n", "-1 -1 0 1"},
        {"a second status, and one after a header",
         [] {
             // A second status is refused once one is written, and so is a status after a header.
             // No blank line follows "A: 1", since nothing ended the block.
             return codes(
                 {cgi_status(201), cgi_status(202), cgi_header("A", "1"), cgi_status(203)});
         },
         false, "Status: 201 Created\r\nA: 1\r\n", "0 -1 0 -1"},
        {"no header, status nor end after the end",
         [] {
             // Once the block has ended, further headers, statuses and ends are refused, while
             // body writes succeed.
             return codes({cgi_end_headers(), cgi_header("A", "1"), cgi_status(500),
                           cgi_end_headers(), cgi_print("x")});
         },
         false, ok + "\r\nx", "1 -1 -1 -1 0"},
        {"no body inside an open header block",
         [] {
             // While a header block is open, every body call is refused and writes nothing, and
             // the block can still be ended afterwards.
             return codes({cgi_header("A", "1"), cgi_print("x"), cgi_printf("%d", 1),
                           cgi_write("x", 1), cgi_print_html("x"), cgi_write_json_string("x", 1),
                           cgi_end_headers()});
         },
         false, ok + "A: 1\r\n\r\n", "0 -1 -1 -1 -1 -1 1"},
        {"HEAD: the headers, no body",
         [] {
             // For HEAD the body calls still return 0, but none of their bytes appear after the
             // blank line.
             return codes({cgi_status(200), cgi_header("A", "1"), cgi_end_headers(), cgi_print("x"),
                           cgi_printf("%d", 1), cgi_write("x", 1), cgi_print_html("<"),
                           cgi_write_json_string("x", 1)});
         },
         true, ok + "A: 1\r\n\r\n", "0 0 0 0 0 0 0 0"},
        {"printf and the toolkit's calls in one stream",
         [] {
             // The program writes the status line and blank line itself through stdio. The
             // expected "abcd7" shows the toolkit's body writes and printf keep their order in one
             // stream, and that cgi_print(nullptr) returns 0 and writes nothing.
             printf("Status: 200 OK\r\n\r\na");
             const int first = cgi_print("b");
             printf("%s", "c");
             return codes({first, cgi_printf("%s%d", "d", 7), cgi_print(nullptr)});
         },
         false, ok + "\r\nabcd7", "0 0 0"},
        {"a body larger than the buffer, in order",
         [] {
             // The body is ten bytes longer than the output buffer, yet "x", the y's and "z" must
             // arrive in that order with nothing lost.
             const std::string large(CGI_OUTPUT_BUFFER_SIZE + 10, 'y');
             return codes({cgi_end_headers(), cgi_print("x"), cgi_write(large.data(), large.size()),
                           cgi_print("z")});
         },
         false, ok + "\r\nx" + std::string(CGI_OUTPUT_BUFFER_SIZE + 10, 'y') + "z", "1 0 0 0"},
        {"one cgi_printf larger than the buffer is refused",
         [] {
             // A single formatted text one byte over the buffer is refused whole, and the print
             // after it still succeeds.
             const std::string large(CGI_OUTPUT_BUFFER_SIZE + 1, 'y');
             return codes({cgi_end_headers(), cgi_printf("%s", large.c_str()), cgi_print("z")});
         },
         false, ok + "\r\nz", "1 -1 0"},
    };
    for (const SequenceCase &c : cases) {
        SCOPED_TRACE(c.description);
        const Written written = run_response(c.calls, c.head);
        EXPECT_EQ(written.results, c.results);
        // Compared in escaped form, so a mismatch in CR LF or control bytes prints readably.
        EXPECT_EQ(shown(written.output), shown(c.output));
        EXPECT_EQ(written.status, 0);
    }
}

TEST(Response, RedirectsOnlyToAPathOrAWebUrl) {
    const std::pair<int, std::string> taken[] = {
        {303, "/cgi-bin/settings"},
        {301, "/"},
        {302, "/a?b=%20#c"},
        {307, "http://example.test"},
        {308, "HTTPS://example.test/x?y#z"},
    };
    for (const auto &redirect : taken) {
        SCOPED_TRACE(redirect.second);
        const Written written = run_response([&] {
            return codes(
                {cgi_redirect(redirect.first, redirect.second.c_str()), cgi_end_headers()});
        });
        // 0 from the redirect, then 1 from ending the block.
        EXPECT_EQ(written.results, "0 1");
        const std::string status = "Status: " + std::to_string(redirect.first) + " ";
        // Only the code is checked, not the reason phrase after it.
        EXPECT_EQ(written.output.substr(0, status.size()), status);
        // The expected text has Location followed directly by the blank line, so it must be the
        // last header written.
        EXPECT_NE(written.output.find("\r\nLocation: " + redirect.second + "\r\n\r\n"),
                  std::string::npos);
    }
    // Refused targets are protocol-relative or backslash paths, other schemes, relative or empty
    // targets, whitespace, control or non-ASCII bytes, an http or https URL without a host, and
    // codes 200, 300 and 304, which are not taken as redirects.
    const std::pair<int, std::string> refused[] = {
        {303, "//evil.test/"},
        {303, "/\\evil.test/"},
        {303, "/a\\b"},
        {303, "javascript:alert(1)"},
        {303, "data:text/html,x"},
        {303, "settings"},
        {303, ""},
        {303, "/a b"},
        {303, "/a\tb"},
        {303, "/a\r\nSet-Cookie: x=1"},
        {303, "/\x7f"},
        {303, "/caf\xC3\xA9"},
        {303, "http://"},
        {303, "http:///evil.test"},
        {303, "https:/x"},
        {303, "http://?x"},
        {303, "ftp://x"},
        {200, "/"},
        {304, "/"},
        {300, "/"},
    };
    for (const auto &redirect : refused) {
        SCOPED_TRACE(std::to_string(redirect.first) + " '" + shown(redirect.second) + "'");
        const Written written = run_response(
            [&] { return codes({cgi_redirect(redirect.first, redirect.second.c_str())}); });
        EXPECT_EQ(written.results, "-1");
        EXPECT_EQ(written.output, "");
    }
    // A redirect after an explicit status is refused, and only that status line remains.
    const Written after_status = run_response([] {
        return codes({cgi_status(200), cgi_redirect(303, "/")});
    });
    EXPECT_EQ(after_status.results, "0 -1");
    EXPECT_EQ(after_status.output, ok);
}

struct CookieCase {
    const char *description;
    const char *name;
    const char *value;
    struct cgi_cookie_attributes attributes;
    const char *line; // after "Set-Cookie: ", or null when refused
};

TEST(Response, SetsCookiesAsRfc6265Writes) {
    // The session preset is expected to add "Path=/; HttpOnly; SameSite=Strict" and no Max-Age.
    const struct cgi_cookie_attributes session = CGI_COOKIE_SESSION;
    // The attributes are written in the order Path, Max-Age, Secure, HttpOnly, SameSite. Max-Age
    // -1 leaves it out while 0 writes "Max-Age=0", so zero-filled attributes still yield
    // "Max-Age=0". A null path or SameSite is omitted, and SameSite must be exactly Strict, Lax or
    // None, with None needing Secure.
    const CookieCase cases[] = {
        {"a session cookie", "session", "abc123", session,
         "session=abc123; Path=/; HttpOnly; SameSite=Strict"},
        {"every attribute",
         "sid",
         "x",
         {"/cgi-bin", 3600, 1, 1, "Lax"},
         "sid=x; Path=/cgi-bin; Max-Age=3600; Secure; HttpOnly; SameSite=Lax"},
        {"removal: an empty value, Max-Age=0",
         "session",
         "",
         {"/", 0, 0, 1, "Strict"},
         "session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"},
        {"zero-filled attributes", "a", "b", {nullptr, 0, 0, 0, nullptr}, "a=b; Max-Age=0"},
        {"SameSite=None with Secure",
         "a",
         "b",
         {nullptr, -1, 1, 0, "None"},
         "a=b; Secure; SameSite=None"},
        {"every cookie octet",
         "a",
         "!#$%&'()*+-./09:<=>?@AZ[]^_`az{|}~",
         {nullptr, -1, 0, 0, nullptr},
         "a=!#$%&'()*+-./09:<=>?@AZ[]^_`az{|}~"},
        {"SameSite=None without Secure", "a", "b", {nullptr, -1, 0, 0, "None"}, nullptr},
        {"SameSite in another case", "a", "b", {nullptr, -1, 0, 0, "strict"}, nullptr},
        {"SameSite unknown", "a", "b", {nullptr, -1, 0, 0, "Always"}, nullptr},
        {"a space in the value", "a", "b c", session, nullptr},
        {"a quote in the value", "a", "\"b\"", session, nullptr},
        {"a comma in the value", "a", "b,c", session, nullptr},
        {"a semicolon in the value", "a", "b;Secure", session, nullptr},
        {"a backslash in the value", "a", "b\\c", session, nullptr},
        {"CR LF in the value", "a", "b\r\nX: y", session, nullptr},
        {"a byte above 127 in the value", "a", "caf\xC3\xA9", session, nullptr},
        {"an empty name", "", "b", session, nullptr},
        {"'=' in the name", "a=b", "c", session, nullptr},
        {"a space in the name", "a b", "c", session, nullptr},
        {"';' in the path", "a", "b", {"/x; Domain=evil.test", -1, 0, 0, nullptr}, nullptr},
        {"a control byte in the path", "a", "b", {"/x\n", -1, 0, 0, nullptr}, nullptr},
    };
    for (const CookieCase &c : cases) {
        SCOPED_TRACE(c.description);
        const Written written =
            run_response([&] { return codes({cgi_set_cookie(c.name, c.value, &c.attributes)}); });
        EXPECT_EQ(written.results, c.line != nullptr ? "0" : "-1");
        EXPECT_EQ(written.output,
                  c.line != nullptr ? ok + "Set-Cookie: " + c.line + "\r\n" : std::string());
    }
    // Null attributes write "name=value" alone. A null name or value is refused, and so is a
    // cookie after the block has ended.
    const Written without = run_response([] {
        return codes({cgi_set_cookie("a", "b", nullptr), cgi_set_cookie(nullptr, "b", nullptr),
                      cgi_set_cookie("a", nullptr, nullptr), cgi_end_headers(),
                      cgi_set_cookie("c", "d", nullptr)});
    });
    EXPECT_EQ(without.results, "0 -1 -1 1 -1");
    EXPECT_EQ(without.output, ok + "Set-Cookie: a=b\r\n\r\n");
}

struct EscapeCase {
    std::string input;
    std::string output;
};

// The body of a response whose header block the program wrote itself.
std::string body_of(const std::function<int()> &call) {
    // Only the one call runs, and the cases expect no status line before its bytes when a body
    // call comes first.
    return run_response([&] { return codes({call()}); }).output;
}

TEST(Response, EscapesHtmlSpecialCharactersAndNul) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain text, caf\xC3\xA9", "plain text, caf\xC3\xA9"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a=\"1\" & b", "a=&quot;1&quot; &amp; b"},
        {"&amp;", "&amp;amp;"},
        {std::string("a\0b", 3), "a\xEF\xBF\xBD"
                                 "b"},
        {"\xFF\x01", "\xFF\x01"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(shown(c.input));
        // The length-taking and the NUL-terminated forms are both checked against one expected
        // text.
        EXPECT_EQ(body_of([&] { return cgi_write_html(c.input.data(), c.input.size()); }),
                  c.output);
        // c_str would stop at the NUL, so inputs holding one are checked only through the
        // length-taking call.
        if (c.input.find('\0') == std::string::npos) {
            EXPECT_EQ(body_of([&] { return cgi_print_html(c.input.c_str()); }), c.output);
        }
    }
    // A null text is expected to write nothing and return 0.
    EXPECT_EQ(run_response([] { return codes({cgi_print_html(nullptr)}); }).results, "0");
}

TEST(Response, WritesJsonStringsThatAreValidUtf8AndSafeInAScript) {
    // The UTF-8 encoding of U+FFFD, which replaces each ill-formed sequence.
    const std::string fffd = "\xEF\xBF\xBD";
    const EscapeCase cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"\"\\/", "\"\\\"\\\\/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
        // Well-formed UTF-8 passes, from U+0080 to U+10FFFF, but for the two
        // JavaScript line ends.
        {"\xC2\x80\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",
         "\"\xC2\x80\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF\""},
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA", "\"\\u2028\\u2029\xE2\x80\xAA\""},
        // Ill-formed: one U+FFFD for each longest start of a sequence.
        {"\x80", "\"" + fffd + "\""},
        {"\xFF\xFE", "\"" + fffd + fffd + "\""},
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},            // overlong '/'
        {"\xC1\xBF", "\"" + fffd + fffd + "\""},            // overlong
        {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""}, // overlong, 3 bytes
        {"\xF0\x80\x80\xAF", "\"" + fffd + fffd + fffd + fffd + "\""},
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},            // U+D800, a surrogate
        {"\xED\xBF\xBF", "\"" + fffd + fffd + fffd + "\""},            // U+DFFF
        {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},                          // U+D7FF, just below
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""}, // U+110000
        {"\xF5\x80\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
        {"\xE2\x82", "\"" + fffd + "\""}, // cut at the end
        {"\xE2\x82"
         "A",
         "\"" + fffd + "A\""}, // cut by an ASCII byte
        {"\xF0\x9D\x84<", "\"" + fffd + "\\u003c\""},
        {"\xC3\xC3\xA9", "\"" + fffd + "\xC3\xA9\""},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(shown(c.input));
        EXPECT_EQ(
            shown(body_of([&] { return cgi_write_json_string(c.input.data(), c.input.size()); })),
            shown(c.output));
    }
    // A null pointer is written as an empty JSON string whatever length is given.
    EXPECT_EQ(body_of([] { return cgi_write_json_string(nullptr, 5); }), "\"\"");
}

struct ComponentCase {
    std::string bytes;
    std::string encoded;
};

TEST(Response, EncodesAUrlComponentWholeOrNotAtAll) {
    const ComponentCase cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"AZaz09-._~", "AZaz09-._~"},
        {":/?#[]@!$&'()*+,;=%", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
        {std::string("\0\x7f\x80\xff", 4), "%00%7F%80%FF"},
        {"caf\xC3\xA9", "caf%C3%A9"},
    };
    for (const ComponentCase &c : cases) {
        SCOPED_TRACE(shown(c.bytes));
        // fits counts the terminating NUL: "a b" encodes to "a%20b", five bytes, so fits is 6 and
        // the short size is 5.
        const size_t fits = c.encoded.size() + 1;
        // Exactly the size it needs, then one byte short.
        for (size_t out_size : {fits, fits - 1}) {
            // Four 'G' guard bytes past out_size reveal any write beyond the size given.
            std::string out(out_size + 4, 'G');
            const long length =
                cgi_encode_url_component(&out[0], out_size, c.bytes.data(), c.bytes.size());
            const bool whole = out_size == fits;
            EXPECT_EQ(length, whole ? static_cast<long>(c.encoded.size()) : -1) << out_size;
            // Refused, it leaves "" where it has room for it.
            const std::string left = whole ? c.encoded : out_size > 0 ? "" : "GGGG";
            EXPECT_EQ(std::string(out.c_str()), left) << out_size;
            EXPECT_EQ(out.substr(out_size), "GGGG") << "written past out_size " << out_size;
        }
    }
    char untouched = 'G';
    // With zero room the call returns -1 and leaves the byte untouched.
    EXPECT_EQ(cgi_encode_url_component(&untouched, 0, "a", 1), -1);
    EXPECT_EQ(untouched, 'G');
    char out[8] = "GGGGGGG";
    // A null input with a nonzero length is refused, yet the output is still set to the empty
    // string.
    EXPECT_EQ(cgi_encode_url_component(out, sizeof out, nullptr, 1), -1);
    EXPECT_STREQ(out, "");
}

TEST(Response, EndsWithTheOutputStatusWhenTheLastWriteFails) {
    for (int status : {0, 5}) {
        SCOPED_TRACE(status);
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // Every write to /dev/full fails, so the buffered "lost" cannot be flushed when the
            // child exits.
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
            cgi_print("lost");
            cgi_exit(status);
        }
        int ended = 0;
        waitpid(pid, &ended, 0);
        ASSERT_TRUE(WIFEXITED(ended));
        // An exit status of 0 is expected to turn into CGI_STATUS_OUTPUT_FAILED when output
        // failed, while a nonzero status such as 5 is kept.
        EXPECT_EQ(WEXITSTATUS(ended), status == 0 ? CGI_STATUS_OUTPUT_FAILED : status);
    }
}

} // namespace
