// The form calls as a host meets them: tests/programs/form_echo.cpp, built
// and confined as the handler is, run with a CGI environment and its body
// on standard input. Every request gets its exact whole output, its exit
// status, and nothing else; the body is read exactly as announced.
#include "run_process.h"

#include "cgi/cgi.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string urlencoded = "CONTENT_TYPE=application/x-www-form-urlencoded";

struct Request {
    std::vector<std::string> environment;
    std::string body;
    std::vector<std::string> arguments = {"bodies=urlencoded"};
    bool body_left_open = false;
};

ProcessResult run(const Request &request) {
    ProcessOptions options;
    options.environment = request.environment;
    options.arguments = request.arguments;
    options.input = request.body;
    options.stdin_open_pipe = request.body_left_open;
    options.timeout_seconds = 10;
    return run_process(FORM_ECHO_PATH, options);
}

std::string refusal(const std::string &status, const std::string &allow = "", bool head = false) {
    std::string response = "Status: " + status + "\r\nContent-Type: text/plain\r\n";
    if (!allow.empty()) {
        response += "Allow: " + allow + "\r\n";
    }
    return response + "\r\n" + (head ? "" : status + "\n");
}

std::string answer(const std::string &lines) {
    return "Status: 200 OK\r\nContent-Type: text/plain\r\n\r\n" + lines;
}

void expect_output(const ProcessResult &result, const std::string &output, int exit_status) {
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, exit_status);
    EXPECT_EQ(result.output, output);
}

struct RefusalCase {
    const char *description;
    Request request;
    std::string output;
};

void expect_refusals(const std::vector<RefusalCase> &cases) {
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.description);
        const ProcessResult result = run(c.request);
        expect_output(result, c.output, CGI_STATUS_REFUSED);
    }
}

std::vector<std::string> post(const std::string &length, const std::string &type = urlencoded) {
    std::vector<std::string> environment = {"REQUEST_METHOD=POST", type};
    if (!length.empty()) {
        environment.push_back("CONTENT_LENGTH=" + length);
    }
    return environment;
}

// A multipart body's pieces, with the boundary "b0und".
const std::string multipart = "CONTENT_TYPE=multipart/form-data; boundary=b0und";

std::string text_part(const std::string &name, const std::string &value) {
    return "--b0und\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

std::string file_part(const std::string &name, const std::string &filename,
                      const std::string &content) {
    return "--b0und\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

const std::string close_delimiter = "--b0und--\r\n";

// A multipart POST of `body`, its file parts written to an unnamed file in
// the test's temporary folder.
Request multipart_post(const std::string &body, std::vector<std::string> arguments = {}) {
    const char *folder = getenv("TMPDIR");
    arguments.insert(arguments.begin(),
                     {"bodies=multipart", std::string("upload=") + (folder ? folder : "/tmp")});
    return {post(std::to_string(body.size()), multipart), body, arguments};
}

// What form_echo prints for a file part: where it lies, and the FNV-1a of
// the bytes it read back there.
std::string upload_line(const std::string &name, const std::string &filename,
                        unsigned long long offset, const std::string &content) {
    unsigned long long sum = 14695981039346656037ULL;
    for (const unsigned char byte : content) {
        sum = (sum ^ byte) * 1099511628211ULL;
    }
    char numbers[64];
    snprintf(numbers, sizeof numbers, " %llu %zu %016llx\n", offset, content.size(), sum);
    return "upload " + std::to_string(name.size()) + ":" + name + " " +
           std::to_string(filename.size()) + ":" + filename + " 24:application/octet-stream" +
           numbers;
}

// The arguments that decode in a confined child (the split mode).
std::vector<std::string> in_child(std::vector<std::string> arguments = {"bodies=urlencoded"}) {
    arguments.push_back("decode=child");
    return arguments;
}

// Makes the test process the reaper of its orphans, so that a process that
// outlives the program it was started by becomes the test's own child.
void adopt_orphans() {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << strerror(errno);
}

// Once run_process() has reaped the program: no process it started is left,
// running or ended, since adopt_orphans().
void expect_no_process_left() {
    int status = 0;
    const pid_t left = waitpid(-1, &status, WNOHANG);
    EXPECT_EQ(left, -1) << "a process was left behind: " << left;
}

std::string read_file(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line of /proc/PID/status, without its name, or "" when there is none.
std::string status_field(pid_t pid, const std::string &name) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

// The children of a process's main thread.
std::vector<pid_t> children_of(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::istringstream list(read_file("/proc/" + id + "/task/" + id + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) {
        children.push_back(child);
    }
    return children;
}

TEST(FormProcess, RefusesAContentLengthThatIsNotDigitsAloneOrTooLarge) {
    const std::string bad_request = refusal("400 Bad Request");
    const std::string too_large = refusal("413 Content Too Large");
    expect_refusals({
        {"a sign", {post("-1"), "a=1"}, bad_request},
        {"a plus", {post("+5"), "a=1&b"}, bad_request},
        {"hex", {post("0x10"), "a=1"}, bad_request},
        {"a space before", {post(" 5"), "a=1&b"}, bad_request},
        {"a space after", {post("5 "), "a=1&b"}, bad_request},
        {"past 32 bits", {post("4294967299"), "a=1"}, too_large},
        {"twenty digits", {post("99999999999999999999"), "a=1"}, too_large},
        {"past 64 bits", {post("18446744073709551616"), "a=1"}, too_large},
    });
}

TEST(FormProcess, NeverReadsABodyWhoseLengthIsMalformed) {
    const ProcessResult result = run({post("0x10"), "a=1&b=2"});
    expect_output(result, refusal("400 Bad Request"), CGI_STATUS_REFUSED);
    EXPECT_EQ(result.input_left, "a=1&b=2");
}

TEST(FormProcess, RefusesABodyShorterThanAnnounced) {
    const ProcessResult result = run({post("10"), "a=1"});
    expect_output(result, refusal("400 Bad Request"), CGI_STATUS_REFUSED);
    expect_output(run({post("10"), "a=1", in_child()}), refusal("400 Bad Request"),
                  CGI_STATUS_REFUSED);
}

TEST(FormProcess, ReadsNoByteBeyondTheAnnouncedLength) {
    const ProcessResult result = run({post("3"), "a=1&b=2"});
    expect_output(result, answer("POST 3\nfield body 1:a 1:1\n"), 0);
    EXPECT_EQ(result.input_left, "&b=2");
}

TEST(FormProcess, AnswersRequestTimeoutWhenTheBodyStopsArriving) {
    Request request{post("100"), "a=1", {"bodies=urlencoded", "deadline=1"}, true};
    expect_output(run(request), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
    request.environment[0] = "REQUEST_METHOD=PUT";
    request.arguments.push_back("methods=PUT");
    expect_output(run(request), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
}

TEST(FormProcess, AnswersRequestTimeoutForTheDecodingChildAndLeavesNoProcess) {
    adopt_orphans();
    const Request request{post("100"), "a=1", in_child({"bodies=urlencoded", "deadline=1"}), true};
    expect_output(run(request), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
    expect_no_process_left();
}

TEST(FormProcess, AnswersRequestTimeoutWhenTheDeadlinePassedBeforeTheBodyWasRead) {
    Request request{post("3"), "a=1", {"bodies=urlencoded", "deadline=1", "pause=2"}};
    expect_output(run(request), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
    request.arguments.push_back("decode=child");
    expect_output(run(request), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
}

TEST(FormProcess, RefusesWhatTheProgramDidNotAskFor) {
    expect_refusals({
        {"a method not listed",
         {{"REQUEST_METHOD=DELETE"}, ""},
         refusal("405 Method Not Allowed", "GET, HEAD, POST")},
        {"a method in another case",
         {{"REQUEST_METHOD=get"}, ""},
         refusal("405 Method Not Allowed", "GET, HEAD, POST")},
        {"no method", {{}, ""}, refusal("405 Method Not Allowed", "GET, HEAD, POST")},
        {"the program's own list",
         {{"REQUEST_METHOD=POST"}, "", {"methods=GET,HEAD"}},
         refusal("405 Method Not Allowed", "GET,HEAD")},
        {"a body without a length",
         {{"REQUEST_METHOD=POST", urlencoded, "HTTP_TRANSFER_ENCODING=chunked"}, "a=1"},
         refusal("411 Length Required")},
        {"a body one byte over body_bytes",
         {post("11"), "a=12345678", {"bodies=urlencoded", "body_bytes=10"}},
         refusal("413 Content Too Large")},
        {"a body of another type",
         {post("3", "CONTENT_TYPE=text/plain"), "a=1"},
         refusal("415 Unsupported Media Type")},
        {"a body without a type",
         {post("3", "PATH_INFO=/"), "a=1"},
         refusal("415 Unsupported Media Type")},
        {"an urlencoded body the program takes none of",
         {post("3"), "a=1", {"bodies=none"}},
         refusal("415 Unsupported Media Type")},
        {"a multipart body the program takes none of",
         {post("3", "CONTENT_TYPE=multipart/form-data; boundary=x"), "a=1"},
         refusal("415 Unsupported Media Type")},
        {"a name over field_bytes",
         {post("7"), "abcde=1", {"bodies=urlencoded", "field_bytes=4"}},
         refusal("413 Content Too Large")},
        {"a field over the count",
         {post("7"), "a=1&b=2", {"bodies=urlencoded", "fields=1"}},
         refusal("413 Content Too Large")},
        {"a decoded NUL in a value",
         {post("25"), "password=s3cret%21%00junk"},
         refusal("400 Bad Request")},
        // Refused by the decoding child, answered by its parent.
        {"a name over field_bytes, in a child",
         {post("7"), "abcde=1", in_child({"bodies=urlencoded", "field_bytes=4"})},
         refusal("413 Content Too Large")},
        {"a field over the count, in a child",
         {post("7"), "a=1&b=2", in_child({"bodies=urlencoded", "fields=1"})},
         refusal("413 Content Too Large")},
        {"a decoded NUL in a value, in a child",
         {post("25"), "password=s3cret%21%00junk", in_child()},
         refusal("400 Bad Request")},
        {"a body one byte over body_bytes, before the child",
         {post("11"), "a=12345678", in_child({"bodies=urlencoded", "body_bytes=10"})},
         refusal("413 Content Too Large")},
    });
}

TEST(FormProcess, RefusesHeadRequestsWithoutABody) {
    expect_refusals({
        {"405",
         {{"REQUEST_METHOD=HEAD"}, "", {"methods=GET, POST"}},
         refusal("405 Method Not Allowed", "GET, POST", true)},
        {"400",
         {{"REQUEST_METHOD=HEAD", "CONTENT_LENGTH=-1"}, ""},
         refusal("400 Bad Request", "", true)},
        {"408",
         {{"REQUEST_METHOD=HEAD", urlencoded, "CONTENT_LENGTH=9"},
          "a",
          {"bodies=urlencoded", "deadline=1"},
          true},
         refusal("408 Request Timeout", "", true)},
    });
}

TEST(FormProcess, ReadsARefusedBodyBeforeAnswering) {
    const std::string body(1 << 20, 'x');
    const ProcessResult result =
        run({post(std::to_string(body.size()), "CONTENT_TYPE=text/csv"), body});
    expect_output(result, refusal("415 Unsupported Media Type"), CGI_STATUS_REFUSED);
    EXPECT_EQ(result.input_written_before_output, body.size());
    EXPECT_EQ(result.input_left, "");

    const ProcessResult refused =
        run({post("5000"), std::string(5000, 'y'), {"bodies=urlencoded", "refuse=403"}});
    expect_output(refused, refusal("403 Forbidden"), CGI_STATUS_REFUSED);
    EXPECT_EQ(refused.input_left, "");
}

TEST(FormProcess, DrainsARefusedBodyOnlyUpToDrainBytes) {
    std::string body;
    for (int i = 0; body.size() < 100000; ++i) {
        body += std::to_string(i) + ",";
    }
    const ProcessResult result = run(
        {post(std::to_string(body.size()), "CONTENT_TYPE=text/csv"), body, {"drain_bytes=1000"}});
    expect_output(result, refusal("415 Unsupported Media Type"), CGI_STATUS_REFUSED);
    ASSERT_FALSE(result.input_left.empty());
    EXPECT_EQ(result.input_left, body.substr(1000, result.input_left.size()));
}

TEST(FormProcess, RefusesWithTheProgramsStatusAndAllowList) {
    expect_output(run({{"REQUEST_METHOD=GET"}, "", {"refuse=405", "allow=GET, HEAD"}}),
                  refusal("405 Method Not Allowed", "GET, HEAD"), CGI_STATUS_REFUSED);
    expect_output(run({{"REQUEST_METHOD=GET"}, "", {"refuse=503"}}),
                  refusal("503 Service Unavailable"), CGI_STATUS_CHILD_FAILED);
    expect_output(run({{"REQUEST_METHOD=GET"}, "", {"refuse=302"}}),
                  refusal("500 Internal Server Error"), CGI_STATUS_CHILD_FAILED);
    expect_output(run({{"REQUEST_METHOD=GET"}, "", {"refuse=405", "allow=GET\r\nX: y"}}),
                  refusal("500 Internal Server Error"), CGI_STATUS_CHILD_FAILED);
}

TEST(FormProcess, AnswersAFormPostConfinedOrDecodedInAChild) {
    const std::string body = "user=alice&pass=s3cret%21&empty=&flag&note=a+b%3Dc&&user=bob";
    Request request{{"REQUEST_METHOD=POST", urlencoded + "; charset=UTF-8",
                     "CONTENT_LENGTH=" + std::to_string(body.size()), "QUERY_STRING=lang=en&x=%41",
                     "HTTP_COOKIE=xsid=1; sid=abc ; theme = dark;bare",
                     "HTTP_USER_AGENT=curl/7.88.1"},
                    body};
    const std::string lines = "POST 60\n"
                              "field query 4:lang 2:en\n"
                              "field query 1:x 1:A\n"
                              "field body 4:user 5:alice\n"
                              "field body 4:pass 7:s3cret!\n"
                              "field body 5:empty 0:\n"
                              "field body 4:flag 0:\n"
                              "field body 4:note 5:a b=c\n"
                              "field body 4:user 3:bob\n"
                              "cookie 4:xsid 1:1\n"
                              "cookie 3:sid 3:abc\n"
                              "cookie 5:theme 4:dark\n"
                              "user-agent curl/7.88.1\n";
    const ProcessResult result = run(request);
    expect_output(result, answer(lines), 0);
    EXPECT_EQ(result.input_left, "");

    request.arguments = in_child();
    const ProcessResult split = run(request);
    expect_output(split, answer(lines + "parent unconfined\n"), 0);
    EXPECT_EQ(split.input_left, "");

    // Ignored, SIGCHLD would have the kernel reap the child, its exit lost.
    request.arguments.push_back("sigchld=ignore");
    expect_output(run(request), answer(lines + "parent unconfined\nsigchld ignored\n"), 0);
}

TEST(FormProcess, TheDecodingChildRunsInStrictModeAndItsParentUnconfined) {
    // Strict mode where the test itself runs under no filter; the fallback
    // filter (2) under a host's, which the parent then shows as well.
    const std::string own = status_field(getpid(), "Seccomp");
    const std::string child_confined = own == "0" ? "1" : "2";
    const std::string expected_child = FORM_ECHO_CONFINED ? child_confined : own;
    std::string child_seccomp = "not seen";
    std::string parent_seccomp = "not seen";
    // The body stalls after its first bytes: the child waits for the rest,
    // confined, until its deadline.
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            for (pid_t program : children_of(getpid())) {
                for (pid_t child : children_of(program)) {
                    if (status_field(child, "State").compare(0, 1, "S") == 0) {
                        child_seccomp = status_field(child, "Seccomp");
                        parent_seccomp = status_field(program, "Seccomp");
                        return;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const ProcessResult result =
        run({post("100"), "a=1", in_child({"bodies=urlencoded", "deadline=2"}), true});
    watcher.join();
    expect_output(result, refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
    EXPECT_EQ(child_seccomp, expected_child);
    EXPECT_EQ(parent_seccomp, own);
}

TEST(FormProcess, AnswersFiveHundredForAChildThatMisbehavesAndDoesNothingAfter) {
    adopt_orphans();
    const std::string failed = refusal("500 Internal Server Error");
    const struct {
        const char *kind; // form_echo's child=KIND
        const char *description;
    } cases[] = {
        {"outside", "a value pointing into the parent's own memory"},
        {"unterminated", "a name without its NUL"},
        {"over_capacity", "a field count over the array's capacity"},
        {"cookies_over_capacity", "a cookie count beyond any array"},
        {"status", "a status that is no refusal"},
        {"source", "a field of source 7"},
        {"trap", "a child killed by a signal"},
        {"hang", "a child that hangs past the deadline"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const ProcessResult result =
            run({{"REQUEST_METHOD=POST", urlencoded, "CONTENT_LENGTH=7", "QUERY_STRING=q=1",
                  "HTTP_COOKIE=c=1"},
                 "a=1&b=2",
                 in_child({"bodies=urlencoded", "deadline=1", std::string("child=") + c.kind})});
        expect_output(result, failed, CGI_STATUS_CHILD_FAILED);
        expect_no_process_left();
    }
    const std::string one_file = file_part("firmware", "f.bin", "image") + close_delimiter;
    for (const char *kind : {"upload_offset", "upload_size", "upload_pointer"}) {
        SCOPED_TRACE(kind);
        const ProcessResult result =
            run(multipart_post(one_file, {"decode=child", std::string("child=") + kind}));
        expect_output(result, failed, CGI_STATUS_CHILD_FAILED);
    }
}

TEST(FormProcess, DecodesABodyTooLargeForTheSmallBlockIntoAMappedOne) {
    const std::string value(40000, 'v');
    const std::string body = "a=1&long=" + value + "&b=2";
    expect_output(run({post(std::to_string(body.size())), body}),
                  answer("POST 40013\nfield body 1:a 1:1\nfield body 4:long 40000:" + value +
                         "\nfield body 1:b 1:2\n"),
                  0);
}

TEST(FormProcess, AnswersAMultipartPostConfinedWithItsFilesInTheUploadDescriptor) {
    const std::string firmware = "\x7f"
                                 "ELF\r\n--b0undX\r\n--b0und-\r\r\n\0\xff";
    const std::string blob_name("x\0y/..", 7);
    const std::string body = "preamble\r\n" + text_part("user", "alice") +
                             file_part("firmware", "../a\\b.bin", firmware) +
                             file_part("empty", "", "") + text_part("note", "") +
                             file_part("blob", blob_name, "abc") + close_delimiter + "epilogue";
    Request request = multipart_post(body);
    request.environment.push_back("QUERY_STRING=id=7");
    const ProcessResult result = run(request);
    const size_t end = firmware.size();
    expect_output(result,
                  answer("POST " + std::to_string(body.size()) +
                         "\n"
                         "field query 2:id 1:7\n"
                         "field body 4:user 5:alice\n"
                         "field body 8:firmware 0:\n"
                         "field body 5:empty 0:\n"
                         "field body 4:note 0:\n"
                         "field body 4:blob 0:\n" +
                         upload_line("firmware", "../a\\b.bin", 0, firmware) +
                         upload_line("empty", "", end, "") +
                         upload_line("blob", blob_name, end, "abc") + "file " +
                         std::to_string(end + 3) + "\n"),
                  0);
    EXPECT_EQ(result.input_left, "");
    // Decoded in a confined child, the parent checks the uploads too.
    request.arguments.push_back("decode=child");
    const ProcessResult split = run(request);
    EXPECT_EQ(split.output.substr(result.output.size()), "parent unconfined\n");
    EXPECT_EQ(split.exit_status, 0);
}

TEST(FormProcess, TakesPartsAtTheirLimitsAnAllowedNulAndAnEmptyFileInputWithoutADescriptor) {
    const std::string body =
        text_part("abcd", "1234") + file_part("file", "f", "12345") + close_delimiter;
    expect_output(run(multipart_post(body, {"field_bytes=4", "file_bytes=5"})),
                  answer("POST " + std::to_string(body.size()) +
                         "\nfield body 4:abcd 4:1234\nfield body 4:file 0:\n" +
                         upload_line("file", "f", 0, "12345") + "file 5\n"),
                  0);
    // A value keeps its NUL when the program allows it; a name never does.
    const std::string nul = text_part("a", std::string("1\0", 2)) + close_delimiter;
    expect_output(run(multipart_post(nul, {"nul_allowed=1"})),
                  answer("POST " + std::to_string(nul.size()) +
                         "\nfield body 1:a 2:" + std::string("1\0", 2) + "\nfile 0\n"),
                  0);
    // A browser's file input left empty: filename="" and no content.
    const std::string empty = file_part("firmware", "", "") + close_delimiter;
    expect_output(run({post(std::to_string(empty.size()), multipart), empty, {"bodies=multipart"}}),
                  answer("POST " + std::to_string(empty.size()) + "\nfield body 8:firmware 0:\n" +
                         upload_line("firmware", "", 0, "")),
                  0);
}

TEST(FormProcess, RefusesAMultipartBodyItCannotTakeWhole) {
    const std::string bad_request = refusal("400 Bad Request");
    const std::string too_large = refusal("413 Content Too Large");
    const std::string one_part = text_part("a", "1") + close_delimiter;
    const std::string length = std::to_string(one_part.size());
    const auto typed = [&](const std::string &parameters) {
        return Request{post(length, "CONTENT_TYPE=multipart/form-data" + parameters),
                       one_part,
                       {"bodies=multipart"}};
    };
    std::string many_parts;
    for (int i = 0; i < 10000; ++i) {
        many_parts += text_part("p", std::to_string(i));
    }
    const std::string lf_body =
        "--b0und\nContent-Disposition: form-data; name=\"a\"\n\n1\n--b0und--\n";
    Request shorter = multipart_post(one_part);
    shorter.environment = post(std::to_string(one_part.size() + 1), multipart);
    Request query_and_parts = multipart_post(text_part("b", "2") + one_part, {"fields=2"});
    query_and_parts.environment.push_back("QUERY_STRING=q=1");
    expect_refusals({
        {"no boundary", typed(""), bad_request},
        {"an empty boundary", typed("; boundary="), bad_request},
        {"an empty quoted boundary", typed("; boundary=\"\""), bad_request},
        {"a boundary of 71 characters", typed("; boundary=" + std::string(71, 'b')), bad_request},
        {"a boundary of 2,000 characters", typed("; boundary=" + std::string(2000, 'b')),
         bad_request},
        {"an unterminated quoted boundary", typed("; boundary=\"b0und"), bad_request},
        {"a bad boundary of a kind not taken, 415 first",
         {post(length, "CONTENT_TYPE=multipart/form-data; boundary="), one_part},
         refusal("415 Unsupported Media Type")},
        {"no closing delimiter", multipart_post(text_part("a", "1")), bad_request},
        {"a part without a name",
         multipart_post("--b0und\r\nContent-Disposition: form-data\r\n\r\n1\r\n" + close_delimiter),
         bad_request},
        {"a body shorter than CONTENT_LENGTH", shorter, bad_request},
        {"line ends of a bare LF", multipart_post(lf_body), bad_request},
        {"a NUL in a text value", multipart_post(text_part("a", std::string("1\0", 2))),
         bad_request},
        {"a NUL in a name, even where values may keep one",
         multipart_post(text_part(std::string("a\0", 2), "1") + close_delimiter, {"nul_allowed=1"}),
         bad_request},
        {"a text part one byte over field_bytes",
         multipart_post(text_part("a", "12345") + close_delimiter, {"field_bytes=4"}), too_large},
        {"a name one byte over field_bytes",
         multipart_post(text_part("abcde", "1") + close_delimiter, {"field_bytes=4"}), too_large},
        {"a file one byte over file_bytes",
         multipart_post(file_part("f", "f", "123456") + close_delimiter, {"file_bytes=5"}),
         too_large},
        {"a file with no descriptor to take it",
         {post(std::to_string(file_part("f", "f", "1").size() + close_delimiter.size()), multipart),
          file_part("f", "f", "1") + close_delimiter,
          {"bodies=multipart"}},
         too_large},
        {"10,000 parts under the default limits", multipart_post(many_parts + close_delimiter),
         too_large},
        {"more parts and query fields than fields", query_and_parts, too_large},
    });
}

TEST(FormProcess, AnswersInternalServerErrorWhenTheUploadDescriptorTakesNoFile) {
    const std::string body = file_part("f", "f", "abc") + close_delimiter;
    for (const char *descriptor : {"upload=/dev/full", "upload=read-only"}) {
        SCOPED_TRACE(descriptor);
        const ProcessResult result = run(
            {post(std::to_string(body.size()), multipart), body, {"bodies=multipart", descriptor}});
        expect_output(result, refusal("500 Internal Server Error"), CGI_STATUS_CHILD_FAILED);
        EXPECT_EQ(result.input_left, "");
    }
}

TEST(FormProcess, DrainsAMultipartBodyRefusedMidwayAndTimesOutOneThatNeverEnds) {
    const std::string body = text_part("a", "too long") +
                             file_part("f", "f", std::string(1 << 20, 'x')) + close_delimiter;
    const ProcessResult result = run(multipart_post(body, {"field_bytes=4", "body_bytes=2000000"}));
    expect_output(result, refusal("413 Content Too Large"), CGI_STATUS_REFUSED);
    EXPECT_EQ(result.input_written_before_output, body.size());
    EXPECT_EQ(result.input_left, "");

    Request endless = multipart_post(text_part("a", "1"), {"deadline=1"});
    endless.environment = post("100000", multipart);
    endless.body_left_open = true;
    expect_output(run(endless), refusal("408 Request Timeout"), CGI_STATUS_REFUSED);
}

// The peak memory of a request whose body holds one file of `size` bytes,
// under the limits of a program that takes one file of up to 16 MiB; and
// checks its answer.
long peak_memory_with_a_file_of(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(i * 7 % 251); // CRs among the bytes, as in images
    }
    const std::string body = file_part("firmware", "image.bin", content) + close_delimiter;
    Request request = multipart_post(body, {"body_bytes=17000000", "file_bytes=16777216",
                                            "fields=4", "field_bytes=1024", "peak=1"});
    ProcessOptions options;
    options.environment = request.environment;
    options.arguments = request.arguments;
    options.input = request.body;
    options.timeout_seconds = 120;
    const ProcessResult result = run_process(FORM_ECHO_PATH, options);
    const std::string expected =
        answer("POST " + std::to_string(body.size()) + "\nfield body 8:firmware 0:\n" +
               upload_line("firmware", "image.bin", 0, content) + "file " + std::to_string(size) +
               "\npeak ");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output.substr(0, expected.size()), expected);
    return strtol(result.output.c_str() + std::min(expected.size(), result.output.size()), nullptr,
                  10);
}

TEST(FormProcess, TakesA16MiBFileInTheMemoryOfA16KiBOne) {
    const long small = peak_memory_with_a_file_of(16 << 10);
    const long large = peak_memory_with_a_file_of(16 << 20);
    if (getenv("CGI_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "the peak measured is the wrapper's";
    }
    ASSERT_GT(small, 0);
    EXPECT_LE(large - small, 1024) << small << " KiB for 16 KiB, " << large << " KiB for 16 MiB";
    EXPECT_LE(small - large, 1024);
}

TEST(FormProcess, AnswersAGetWithoutReadingStandardInput) {
    Request request{{"REQUEST_METHOD=GET", "QUERY_STRING=a=1&a=&b"}, ""};
    request.body_left_open = true;
    expect_output(run(request),
                  answer("GET 0\nfield query 1:a 1:1\nfield query 1:a 0:\nfield query 1:b 0:\n"),
                  0);
}

} // namespace
