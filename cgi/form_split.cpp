// The split mode: the request decoded by a confined child into memory it
// shares with its parent, which checks what it got before it trusts it.
#include "cgi/cgi.h"

#include "cgi/child_process.h"
#include "cgi/confine.h"
#include "cgi/deadline.h"
#include "cgi/form_check.h"
#include "cgi/form_split.h"
#include "cgi/form_state.h"
#include "cgi/memory_block.h"
#include "cgi/refusal.h"

#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// How long the parent waits past the deadline: the child's alarm counts
// whole seconds, rounded up from what was left of the parent's, so that it
// never fires before the deadline but may fire up to a second after it; the
// rest leaves the child time to record its 408 and end, so that its answer
// comes before the parent gives up on it.
const long long grace_ms = 1500;

// The parent's copy of the shared block's layout, which the child cannot
// reach: the parent checks the block against it. The child reads its own
// copy, in its deadline's action too.
struct form_layout shared;

// Ends the child by the exit call, which strict mode allows; never by
// exit(), which ends by exit_group and would run the program's exit
// handlers and write out the stdio buffer it shares with its parent.
[[noreturn]] void end_child(int status) {
    for (;;) {
        syscall(SYS_exit, status);
    }
}

// The child's deadline: a body still arriving is refused with 408, and one
// being drained keeps the refusal the decoding recorded. Either way the
// parent answers; the child ends with 0, its part done.
void child_deadline_passed(enum deadline_phase phase, const struct deadline_answer *) {
    if (phase == DEADLINE_READING) {
        shared.results->status = 408;
    }
    end_child(0);
}

// The child: confined, it reads and decodes the request into the shared
// block, drains what is left of a body it refused, and ends. It writes
// nothing to standard output: only the parent answers.
[[noreturn]] void decode_in_child(const int *keep, size_t keep_count, int child_end,
                                  unsigned deadline_seconds) {
    deadline_set_action(child_deadline_passed);
    deadline_rearm(deadline_seconds);
    const int own[] = {child_end, cgi_form.limits.upload_fd};
    confine_keeping(keep, keep_count, own, sizeof own / sizeof own[0]);
    cgi_form.layout = shared;
    cgi_form.decode_started = true;
    if (form_decode(&shared, &cgi_form.inputs) != 0) {
        refusal_drain(form_unread_body(), cgi_form.limits.drain_bytes);
    }
    if (form_split_child_hook != nullptr) {
        form_split_child_hook(&shared);
    }
    end_child(0);
}

// The parent's answer: the child's refusal, or 500 for a child that
// failed, or 408 for a deadline passed before the fork. It reads none of
// the body: the child read it and drained what it could of a refused one,
// and a body after the deadline is read by no one, as in a whole process.
[[noreturn]] void answer_without_reading(int status) {
    refusal_send(status, nullptr, cgi_http.head != 0, 0, 0, refusal_exit_status(status));
}

// What is left of the deadline cgi_prepare_form() armed, in milliseconds;
// -1 when it set none.
long long deadline_left_ms() {
    if (cgi_form.limits.deadline_seconds == 0) {
        return -1;
    }
    struct itimerval timer;
    if (getitimer(ITIMER_REAL, &timer) != 0) {
        return 0;
    }
    return static_cast<long long>(timer.it_value.tv_sec) * 1000 +
           (timer.it_value.tv_usec + 999) / 1000;
}

// The size of the file the child wrote the uploads to, which no upload may
// pass: 0 without one, and no bound for a descriptor that is no regular
// file (a pipe has no size to check against).
unsigned long long upload_file_size() {
    struct stat file;
    if (cgi_form.inputs.upload_fd < 0 || fstat(cgi_form.inputs.upload_fd, &file) != 0) {
        return 0;
    }
    return S_ISREG(file.st_mode) ? static_cast<unsigned long long>(file.st_size) : ULLONG_MAX;
}

} // namespace

void cgi_decode_form_in_child(const int *keep, size_t keep_count) {
    if (!cgi_form.prepared) {
        form_refuse(500, nullptr, CGI_STATUS_CHILD_FAILED);
    }
    if (cgi_form.decode_started) {
        return;
    }
    void *memory = cgi_map_block(form_block_size(&cgi_form.sizes), MAP_SHARED);
    if (memory == MAP_FAILED) {
        form_refuse(500, nullptr, CGI_STATUS_OUT_OF_MEMORY);
    }
    form_place_block(&shared, static_cast<char *>(memory));

    const long long left_ms = deadline_left_ms();
    if (left_ms == 0) {
        answer_without_reading(408); // the deadline passed before the body was read
    }
    struct child_process child;
    const pid_t pid = child_start(&child);
    if (pid < 0) {
        form_refuse(500, nullptr, CGI_STATUS_CHILD_FAILED); // nothing read: drained here
    }
    if (pid == 0) {
        const unsigned seconds = left_ms < 0 ? 0 : static_cast<unsigned>((left_ms + 999) / 1000);
        decode_in_child(keep, keep_count, child.child_end, seconds);
    }
    const bool exited = child_finish(&child, left_ms < 0 ? -1 : left_ms + grace_ms);
    alarm(0);
    const int status =
        exited ? form_check_block(&shared, &cgi_form.inputs, upload_file_size()) : -1;
    if (status != 0) {
        answer_without_reading(status < 0 ? 500 : status);
    }
    cgi_form.layout = shared;
    cgi_form.decode_started = true;
    form_publish();
}
