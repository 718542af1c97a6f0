#include "cgi/deadline.h"

#include "cgi/output.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct deadline_answer answers[DEADLINE_PHASES];
volatile sig_atomic_t current_phase = DEADLINE_IDLE;
// The alarm is one-shot: once it has fired outside a phase, a phase entered
// later acts at once, or a body read after the deadline could hang.
volatile sig_atomic_t passed = 0;
volatile deadline_action action = deadline_answer_and_end;

void deadline_passed(int) {
    const int phase = current_phase;
    if (phase <= DEADLINE_IDLE || phase >= DEADLINE_PHASES) {
        passed = 1;
        return;
    }
    const int saved_errno = errno;
    action(static_cast<enum deadline_phase>(phase), &answers[phase]);
    errno = saved_errno;
}

} // namespace

int deadline_arm(unsigned seconds) {
    passed = 0;
    struct sigaction handler;
    memset(&handler, 0, sizeof handler);
    handler.sa_handler = deadline_passed;
    handler.sa_flags = SA_RESTART;
    sigfillset(&handler.sa_mask);
    if (sigaction(SIGALRM, &handler, nullptr) != 0) {
        return -1;
    }
    alarm(seconds);
    return 0;
}

void deadline_rearm(unsigned seconds) {
    passed = 0;
    alarm(seconds);
}

void deadline_set_answer(enum deadline_phase phase, const char *bytes, size_t length,
                         int exit_status) {
    answers[phase].bytes = bytes;
    answers[phase].length = length;
    answers[phase].exit_status = exit_status;
    // The handler reads the answer only once the phase is entered; the fence
    // keeps the compiler from moving these stores after that.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void deadline_set_action(deadline_action new_action) {
    action = new_action != nullptr ? new_action : deadline_answer_and_end;
}

void deadline_answer_and_end(enum deadline_phase, const struct deadline_answer *answer) {
    // write(2) alone, past stdio: safe in a signal handler.
    if (answer->bytes != nullptr) {
        cgi_write_all(answer->bytes, answer->length);
    }
    for (;;) {
        syscall(SYS_exit, answer->exit_status);
    }
}

// The phase is set before `passed` is read: an alarm that fires between the
// two finds the phase and acts itself, one that fired before left `passed`.
void deadline_enter(enum deadline_phase phase) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    current_phase = phase;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (phase != DEADLINE_IDLE && passed) {
        action(phase, &answers[phase]);
    }
}
