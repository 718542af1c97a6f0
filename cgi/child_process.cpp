#include "cgi/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long long now_ms() {
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Blocks SIGCHLD and sets its action to the default, unless it is already
// the default and nothing is set aside.
void set_sigchld_aside(struct child_process &child) {
    child.sigchld_set_aside = false;
    if (sigaction(SIGCHLD, nullptr, &child.program_action) == 0 &&
        child.program_action.sa_handler == SIG_DFL &&
        (child.program_action.sa_flags & SA_NOCLDWAIT) == 0) {
        return;
    }
    sigset_t sigchld;
    sigemptyset(&sigchld);
    sigaddset(&sigchld, SIGCHLD);
    struct sigaction default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigprocmask(SIG_BLOCK, &sigchld, &child.program_mask);
    sigaction(SIGCHLD, &default_action, &child.program_action);
    child.sigchld_set_aside = true;
}

void restore_sigchld(const struct child_process &child) {
    if (child.sigchld_set_aside) {
        sigaction(SIGCHLD, &child.program_action, nullptr);
        sigprocmask(SIG_SETMASK, &child.program_mask, nullptr);
    }
}

// Keeps the parent, and so the child it forks, on the CPU it runs on.
void keep_to_this_cpu(struct child_process &child) {
    child.cpus_set_aside = false;
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE ||
        sched_getaffinity(0, sizeof child.program_cpus, &child.program_cpus) != 0) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    child.cpus_set_aside = sched_setaffinity(0, sizeof one, &one) == 0;
}

void restore_cpus(const struct child_process &child) {
    if (child.cpus_set_aside) {
        sched_setaffinity(0, sizeof child.program_cpus, &child.program_cpus);
    }
}

// Waits until every writing end of the pipe is closed, which happens when
// the child ends, or until `timeout_ms` pass (below 0: no limit). A signal
// that interrupts the wait (the program's own, or the deadline's alarm)
// shortens nothing. Returns true on the pipe's end; false when the time
// passed, the wait failed, or the child wrote a byte, which it never does.
bool wait_for_end(int watched, long long timeout_ms) {
    const long long until = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        int wait_ms = -1;
        if (until >= 0) {
            const long long left = until - now_ms();
            if (left <= 0) {
                return false;
            }
            wait_ms = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
        }
        struct pollfd watch = {watched, POLLIN, 0};
        const int ready = poll(&watch, 1, wait_ms);
        if (ready == 0 && wait_ms != INT_MAX) {
            return false; // all the time left has passed
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        char byte;
        const ssize_t got = read(watched, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 0;
    }
}

} // namespace

pid_t child_start(struct child_process *child) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    set_sigchld_aside(*child);
    keep_to_this_cpu(*child);
    const pid_t pid = fork();
    if (pid != 0) {
        restore_cpus(*child); // the child stays where it started
    }
    if (pid < 0) {
        restore_sigchld(*child);
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    if (pid == 0) {
        close(ends[0]);
        child->watched = -1;
        child->child_end = ends[1];
        return 0;
    }
    close(ends[1]);
    child->pid = pid;
    child->watched = ends[0];
    child->child_end = -1;
    return pid;
}

bool child_finish(struct child_process *child, long long timeout_ms) {
    const bool ended = wait_for_end(child->watched, timeout_ms);
    kill(child->pid, SIGKILL);
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    close(child->watched);
    child->watched = -1;
    restore_sigchld(*child);
    return ended && reaped == child->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
