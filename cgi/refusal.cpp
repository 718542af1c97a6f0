#include "cgi/refusal.h"

#include "cgi/cgi.h"
#include "cgi/deadline.h"
#include "cgi/request_checks.h"
#include "cgi/status_reason.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace {

// Room for the longest response: a status line and its body of some 40
// bytes each, and an Allow header of 255.
const size_t response_size = 512;

// The response being sent; static, since the deadline's handler may write
// it while the body is drained.
char response[response_size];

// Appends `text` when it fits; `*length` becomes `size` when it does not,
// so that the caller sees the overflow at the end.
void append(char *out, size_t size, size_t *length, const char *text) {
    const size_t text_length = strlen(text);
    if (*length >= size || text_length >= size - *length) {
        *length = size;
        return;
    }
    memcpy(out + *length, text, text_length);
    *length += text_length;
}

// "NNN Reason", the start of the status line and the whole body.
void status_text(char *out, size_t size, int status) {
    const char *reason = cgi_status_reason(status);
    const char digits[4] = {static_cast<char>('0' + status / 100),
                            static_cast<char>('0' + status / 10 % 10),
                            static_cast<char>('0' + status % 10), '\0'};
    size_t length = 0;
    append(out, size, &length, digits);
    append(out, size, &length, " ");
    append(out, size, &length, reason != nullptr ? reason : "Unknown");
    out[length < size ? length : size - 1] = '\0';
}

// Reads and drops up to `bytes` of standard input; stops at its end or an
// error. A buffer on the stack: nothing here is kept.
void drain(unsigned long long bytes) {
    char buffer[4096];
    while (bytes > 0) {
        const size_t want = bytes < sizeof buffer ? static_cast<size_t>(bytes) : sizeof buffer;
        const ssize_t got = read(STDIN_FILENO, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        bytes -= static_cast<unsigned long long>(got);
    }
}

} // namespace

int refusal_exit_status(int status) {
    return status >= 500 ? CGI_STATUS_CHILD_FAILED : CGI_STATUS_REFUSED;
}

size_t refusal_format(char *out, size_t size, int status, const char *allow, bool head) {
    if (status < 400 || status > 599 || (status == 405 && !methods_list_valid(allow))) {
        return 0;
    }
    char status_line[64];
    status_text(status_line, sizeof status_line, status);
    size_t length = 0;
    append(out, size, &length, "Status: ");
    append(out, size, &length, status_line);
    append(out, size, &length, "\r\nContent-Type: text/plain\r\n");
    if (status == 405) {
        append(out, size, &length, "Allow: ");
        append(out, size, &length, allow);
        append(out, size, &length, "\r\n");
    }
    append(out, size, &length, "\r\n");
    if (!head) {
        append(out, size, &length, status_line);
        append(out, size, &length, "\n");
    }
    return length < size ? length : 0;
}

void refusal_drain(unsigned long long unread, unsigned long long drain_limit) {
    deadline_enter(DEADLINE_DRAINING);
    drain(unread < drain_limit ? unread : drain_limit);
    deadline_enter(DEADLINE_IDLE);
}

void refusal_send(int status, const char *allow, bool head, unsigned long long unread,
                  unsigned long long drain_limit, int exit_status) {
    size_t length = refusal_format(response, sizeof response, status, allow, head);
    if (length == 0) {
        status = 500;
        exit_status = CGI_STATUS_CHILD_FAILED;
        length = refusal_format(response, sizeof response, status, nullptr, head);
    }
    deadline_set_answer(DEADLINE_DRAINING, response, length, exit_status);
    refusal_drain(unread, drain_limit);
    const struct deadline_answer answer = {response, length, exit_status};
    deadline_answer_and_end(DEADLINE_IDLE, &answer);
}
