// A test program on the form calls, built and confined as the handler is:
// it prepares a request under the limits its arguments set, confines itself,
// decodes, and prints every field and cookie with its lengths, so that a
// test sees exactly what the toolkit stored. The answer is formatted in
// memory and leaves by write(2): musl's stdio writes by writev, which the
// confinement kills.
//
// Arguments, each NAME=VALUE: methods=LIST, bodies=none|urlencoded|multipart,
// body_bytes=N, fields=N, field_bytes=N, deadline=SECONDS, drain_bytes=N;
// refuse=STATUS refuses the request with cgi_refuse() between the
// preparation and the decoding, and allow=LIST gives it its Allow list;
// pause=SECONDS sleeps between the preparation and the confinement.
//
// decode=child decodes in a confined child (cgi_decode_form_in_child) and
// ends the answer with whether the program is unconfined afterwards;
// sigchld=ignore sets SIGCHLD to SIG_IGN before it, and says whether it
// still is after;
// child=KIND makes that child misbehave once it has decoded: corrupt the
// block it hands back in one way (outside, unterminated, over_capacity,
// cookies_over_capacity, status, source), die by a signal (trap) or hang.
#include "cgi/cgi.h"
#include "cgi/form_split.h"
#include "handler/relro.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

struct options {
    struct cgi_limits limits;
    int refuse_status;
    const char *allow;
    unsigned pause_seconds;
    bool in_child;
    bool ignore_sigchld;
};

// What the decoding child does once it has decoded: child=KIND.
const char *child_misbehaviour = "";

// The value of `argument` when it is "name=VALUE", else null.
const char *option(const char *argument, const char *name) {
    const size_t length = strlen(name);
    return strncmp(argument, name, length) == 0 && argument[length] == '=' ? argument + length + 1
                                                                           : nullptr;
}

unsigned bodies_named(const char *name) {
    if (strcmp(name, "urlencoded") == 0) {
        return CGI_BODY_URLENCODED;
    }
    if (strcmp(name, "multipart") == 0) {
        return CGI_BODY_MULTIPART;
    }
    return CGI_BODY_NONE;
}

struct options read_options(int count, char **arguments) {
    struct options read = {cgi_default_limits(), 0, nullptr, 0, false, false};
    for (int i = 1; i < count; ++i) {
        const char *value = nullptr;
        if ((value = option(arguments[i], "methods"))) {
            read.limits.methods = value;
        } else if ((value = option(arguments[i], "bodies"))) {
            read.limits.bodies = bodies_named(value);
        } else if ((value = option(arguments[i], "body_bytes"))) {
            read.limits.body_bytes = strtoul(value, nullptr, 10);
        } else if ((value = option(arguments[i], "fields"))) {
            read.limits.fields = strtoul(value, nullptr, 10);
        } else if ((value = option(arguments[i], "field_bytes"))) {
            read.limits.field_bytes = strtoul(value, nullptr, 10);
        } else if ((value = option(arguments[i], "deadline"))) {
            read.limits.deadline_seconds = static_cast<unsigned>(strtoul(value, nullptr, 10));
        } else if ((value = option(arguments[i], "drain_bytes"))) {
            read.limits.drain_bytes = strtoul(value, nullptr, 10);
        } else if ((value = option(arguments[i], "refuse"))) {
            read.refuse_status = atoi(value);
        } else if ((value = option(arguments[i], "allow"))) {
            read.allow = value;
        } else if ((value = option(arguments[i], "pause"))) {
            read.pause_seconds = static_cast<unsigned>(strtoul(value, nullptr, 10));
        } else if ((value = option(arguments[i], "decode"))) {
            read.in_child = strcmp(value, "child") == 0;
        } else if ((value = option(arguments[i], "sigchld"))) {
            read.ignore_sigchld = strcmp(value, "ignore") == 0;
        } else if ((value = option(arguments[i], "child"))) {
            child_misbehaviour = value;
        }
    }
    return read;
}

// The answer, built before it is written; one too long for it fails.
char answer[1 << 16];
size_t answer_length;
bool answer_cut;

void put(const char *bytes, size_t length) {
    if (length > sizeof answer - answer_length) {
        answer_cut = true;
        return;
    }
    memcpy(answer + answer_length, bytes, length);
    answer_length += length;
}

__attribute__((format(printf, 1, 2))) void print(const char *format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    answer_cut = answer_cut || length < 0 || static_cast<size_t>(length) >= sizeof line;
    put(line, length > 0 && static_cast<size_t>(length) < sizeof line ? length : 0);
}

// " 4:name" with the text's raw bytes, so that any byte shows as it is.
void print_text(const char *text, size_t length) {
    print(" %zu:", length);
    put(text, length);
}

bool write_answer() {
    const char *bytes = answer;
    size_t left = answer_length;
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    return !answer_cut;
}

const char *source_name(int source) {
    return source == CGI_FROM_QUERY ? "query" : source == CGI_FROM_BODY ? "body" : "?";
}

} // namespace

// Runs in the decoding child, confined, on the block it shares with its
// parent; the request decoded has a field and a cookie at least.
void form_split_child_hook(const struct form_layout *layout) {
    static const char outside[] = "outside";
    struct form_results &results = *layout->results;
    struct cgi_field &field = layout->fields[0];
    const char *kind = child_misbehaviour;
    if (strcmp(kind, "outside") == 0) {
        field.value = outside; // the parent's own memory, at the same address
    } else if (strcmp(kind, "unterminated") == 0) {
        const_cast<char *>(field.name)[field.name_length] = 'x';
    } else if (strcmp(kind, "over_capacity") == 0) {
        results.field_count = layout->field_capacity + 1;
    } else if (strcmp(kind, "cookies_over_capacity") == 0) {
        results.cookie_count = SIZE_MAX;
    } else if (strcmp(kind, "status") == 0) {
        results.status = 200;
    } else if (strcmp(kind, "source") == 0) {
        field.source = 7;
    } else if (strcmp(kind, "trap") == 0) {
        __builtin_trap();
    } else if (strcmp(kind, "hang") == 0) {
        for (volatile bool forever = true; forever;) {
        }
    }
}

int main(int count, char **arguments) {
    protect_relro();
    const struct options options = read_options(count, arguments);
    cgi_prepare_form(&options.limits);
    // A deadline shorter than the pause ends it early, by its signal.
    sleep(options.pause_seconds);
    if (options.ignore_sigchld) {
        signal(SIGCHLD, SIG_IGN);
    }
    if (options.in_child) {
        cgi_decode_form_in_child(nullptr, 0);
    } else {
        cgi_confine(nullptr, 0);
        if (options.refuse_status != 0) {
            cgi_refuse(options.refuse_status, options.allow);
        }
        cgi_decode_form();
    }

    print("Status: 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    print("%s %llu\n", cgi_http.request_method, cgi_http.content_length);
    for (size_t i = 0; i < cgi_http.field_count; ++i) {
        const struct cgi_field &field = cgi_http.fields[i];
        print("field %s", source_name(field.source));
        print_text(field.name, field.name_length);
        print_text(field.value, field.value_length);
        put("\n", 1);
    }
    for (size_t i = 0; i < cgi_http.cookie_count; ++i) {
        print("cookie");
        print_text(cgi_http.cookies[i].name, cgi_http.cookies[i].name_length);
        print_text(cgi_http.cookies[i].value, cgi_http.cookies[i].value_length);
        put("\n", 1);
    }
    const char *agent = cgi_request_header("User-Agent");
    if (agent != nullptr) {
        print("user-agent %s\n", agent);
    }
    if (options.in_child) {
        // A confined process could open no file.
        const int file = open("/dev/null", O_RDONLY);
        print("parent %s\n", file >= 0 ? "unconfined" : "confined");
    }
    if (options.ignore_sigchld) {
        struct sigaction sigchld;
        sigaction(SIGCHLD, nullptr, &sigchld);
        print("sigchld %s\n", sigchld.sa_handler == SIG_IGN ? "ignored" : "changed");
    }
    cgi_exit(write_answer() ? 0 : CGI_STATUS_OUTPUT_FAILED);
}
