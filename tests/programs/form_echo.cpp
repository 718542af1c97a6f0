// A test program on the form calls, built and confined as the handler is:
// it prepares a request under the limits its arguments set, confines itself,
// decodes, and prints every field and cookie with its lengths, so that a
// test sees exactly what the toolkit stored. The answer is formatted in
// memory and leaves by write(2): musl's stdio writes by writev, which the
// confinement kills.
//
// Arguments, each NAME=VALUE: methods=LIST, bodies=none|urlencoded|multipart,
// body_bytes=N, fields=N, field_bytes=N, file_bytes=N, deadline=SECONDS,
// drain_bytes=N, nul_allowed=0|1; refuse=STATUS refuses the request with cgi_refuse() between
// the preparation and the decoding, and allow=LIST gives it its Allow list;
// pause=SECONDS sleeps between the preparation and the confinement.
// upload=DIRECTORY opens an unnamed file there for the uploads, before the
// preparation, as a program that takes files does; upload=/dev/full gives
// one whose every write fails, upload=read-only one opened for reading.
// Each upload is printed with its name, file name, media type, offset and
// size, and a checksum (FNV-1a, 64 bits) of its bytes read back from the
// file through a second descriptor of its own (no seek is allowed once
// confined); then the file's whole size, as read. peak=1 adds a last line,
// "peak N": the process's peak resident memory (VmHWM, in KiB) once the
// request is decoded, read from /proc/self/status opened before confining.
//
// decode=child decodes in a confined child (cgi_decode_form_in_child) and
// ends the answer with whether the program is unconfined afterwards;
// sigchld=ignore sets SIGCHLD to SIG_IGN before it, and says whether it
// still is after;
// child=KIND makes that child misbehave once it has decoded: corrupt the
// block it hands back in one way (outside, unterminated, over_capacity,
// cookies_over_capacity, status, source; for a multipart body with a
// file, upload_offset, upload_size, upload_pointer), die by a signal (trap)
// or hang.
#include "cgi/cgi.h"
#include "cgi/form_split.h"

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
    const char *upload;
    bool peak;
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
    struct options read = {cgi_default_limits(), 0, nullptr, 0, nullptr, false, false, false};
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
        } else if ((value = option(arguments[i], "nul_allowed"))) {
            read.limits.nul_allowed = atoi(value);
        } else if ((value = option(arguments[i], "file_bytes"))) {
            read.limits.file_bytes = strtoul(value, nullptr, 10);
        } else if ((value = option(arguments[i], "upload"))) {
            read.upload = value;
        } else if ((value = option(arguments[i], "peak"))) {
            read.peak = strcmp(value, "1") == 0;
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

// The descriptor the toolkit writes uploads to, and one that reads the same
// file from its start; -1 when there is none.
struct upload_file {
    int writer;
    int reader;
};

struct upload_file open_upload(const char *where) {
    struct upload_file file = {-1, -1};
    if (where == nullptr) {
        return file;
    }
    if (strcmp(where, "read-only") == 0) {
        file.writer = open("/dev/null", O_RDONLY);
    } else if (strcmp(where, "/dev/full") == 0) {
        file.writer = open(where, O_WRONLY);
    } else {
        file.writer = open(where, O_TMPFILE | O_RDWR, 0600);
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", file.writer);
        file.reader = open(path, O_RDONLY);
    }
    return file;
}

char file_buffer[1 << 16];

const unsigned long long checksum_start = 14695981039346656037ULL;

// FNV-1a of the next `size` bytes the reader gives, and whether they came.
bool checksum(int reader, unsigned long long size, unsigned long long *sum) {
    *sum = checksum_start;
    while (size > 0) {
        const size_t want = size < sizeof file_buffer ? size : sizeof file_buffer;
        const ssize_t got = read(reader, file_buffer, want);
        if (got <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            *sum = (*sum ^ static_cast<unsigned char>(file_buffer[i])) * 1099511628211ULL;
        }
        size -= static_cast<unsigned long long>(got);
    }
    return true;
}

// "upload 4:name 5:a.txt 10:text/plain 0 5 SUM" for each file part, in the
// order they lie in the file, then "file N" with the bytes the file holds.
void print_uploads(int reader) {
    unsigned long long in_file = 0;
    for (size_t i = 0; i < cgi_http.field_count; ++i) {
        const struct cgi_field &field = cgi_http.fields[i];
        const struct cgi_upload *upload = field.upload;
        if (upload == nullptr) {
            continue;
        }
        unsigned long long sum = checksum_start; // without a file, of no bytes
        if (reader >= 0 && (upload->offset != in_file || !checksum(reader, upload->size, &sum))) {
            answer_cut = true; // not where the offsets say
        }
        in_file += reader >= 0 ? upload->size : 0;
        print("upload");
        print_text(field.name, field.name_length);
        print_text(upload->filename, upload->filename_length);
        print_text(upload->media_type, strlen(upload->media_type));
        print(" %llu %llu %016llx\n", upload->offset, upload->size, sum);
    }
    if (reader >= 0) {
        unsigned long long rest = 0;
        for (ssize_t got; (got = read(reader, file_buffer, sizeof file_buffer)) > 0;) {
            rest += static_cast<unsigned long long>(got);
        }
        print("file %llu\n", in_file + rest);
    }
}

// VmHWM from a /proc/self/status opened before confining; -1 when unknown.
// The file is made afresh by each read from its start.
long peak_memory_kib(int status_file) {
    char status[4096];
    const ssize_t got = read(status_file, status, sizeof status - 1);
    if (got <= 0) {
        return -1;
    }
    status[got] = '\0';
    const char *line = strstr(status, "VmHWM:");
    return line != nullptr ? strtol(line + strlen("VmHWM:"), nullptr, 10) : -1;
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
    } else if (strcmp(kind, "upload_offset") == 0) {
        layout->uploads[0].offset += 1;
    } else if (strcmp(kind, "upload_size") == 0) {
        layout->uploads[0].size += 1; // past what the file holds
    } else if (strcmp(kind, "upload_pointer") == 0) {
        for (size_t i = 0; i < results.field_count; ++i) {
            if (layout->fields[i].upload != nullptr) {
                layout->fields[i].upload = &layout->uploads[1]; // one not handed back
            }
        }
    } else if (strcmp(kind, "trap") == 0) {
        __builtin_trap();
    } else if (strcmp(kind, "hang") == 0) {
        for (volatile bool forever = true; forever;) {
        }
    }
}

int main(int count, char **arguments) {
    struct options options = read_options(count, arguments);
    const struct upload_file upload = open_upload(options.upload);
    options.limits.upload_fd = upload.writer;
    const int status_file = options.peak ? open("/proc/self/status", O_RDONLY) : -1;
    cgi_prepare_form(&options.limits);
    // A deadline shorter than the pause ends it early, by its signal.
    sleep(options.pause_seconds);
    if (options.ignore_sigchld) {
        signal(SIGCHLD, SIG_IGN);
    }
    if (options.in_child) {
        cgi_decode_form_in_child(nullptr, 0);
    } else {
        const int kept[] = {upload.writer, upload.reader, status_file};
        cgi_confine(kept, sizeof kept / sizeof kept[0]);
        if (options.refuse_status != 0) {
            cgi_refuse(options.refuse_status, options.allow);
        }
        cgi_decode_form();
    }
    const long peak = status_file >= 0 ? peak_memory_kib(status_file) : 0;

    print("Status: 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    print("%s %llu\n", cgi_http.request_method, cgi_http.content_length);
    for (size_t i = 0; i < cgi_http.field_count; ++i) {
        const struct cgi_field &field = cgi_http.fields[i];
        print("field %s", source_name(field.source));
        print_text(field.name, field.name_length);
        print_text(field.value, field.value_length);
        put("\n", 1);
    }
    print_uploads(upload.reader);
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
    if (status_file >= 0) {
        print("peak %ld\n", peak);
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
