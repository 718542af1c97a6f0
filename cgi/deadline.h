// Internal to the toolkit: the deadline by which a request's body must have
// arrived, so that a body that stops arriving never hangs the program.
//
// cgi_prepare_form() installs a SIGALRM handler and arms alarm(2). Outside a
// phase the handler notes that the deadline has passed and returns: the
// program's own work is never cut short, but a phase entered later acts at
// once. When it fires while the body is being read or drained,
// it runs the deadline's action with the answer set for that phase; the
// default action writes that answer whole to standard output and ends the
// process by the exit system call. Everything the action may need is
// prepared before the phase is entered, since a signal handler may call
// nothing that is not async-signal-safe (no stdio, no allocation).
//
// The split mode re-arms the deadline in its child and sets an action of
// its own there (deadline_set_action), the phases staying as they are.
#ifndef CGI_DEADLINE_H
#define CGI_DEADLINE_H

#include <stddef.h>

enum deadline_phase {
    DEADLINE_IDLE = 0,     // the handler does nothing
    DEADLINE_READING = 1,  // the body being read: 408
    DEADLINE_DRAINING = 2, // a refused body being drained: the refusal
    DEADLINE_PHASES = 3
};

// What to write and how to end when the deadline passes in a phase.
struct deadline_answer {
    const char *bytes;
    size_t length;
    int exit_status;
};

// Runs in the signal handler: async-signal-safe calls only. It may return,
// and the program then goes on where the signal stopped it.
typedef void (*deadline_action)(enum deadline_phase phase, const struct deadline_answer *answer);

// Installs the handler (SA_RESTART, so that a read it interrupts and
// returns from goes on) and arms the alarm for `seconds`; 0 disarms it.
// Returns 0, or -1 when the system refused the handler.
int deadline_arm(unsigned seconds);

// Arms the alarm again for `seconds`, the handler deadline_arm() installed
// staying: for a forked child, to which fork passes the handler on but not
// the timer.
void deadline_rearm(unsigned seconds);

// Sets the answer of `phase`; `bytes` must live until the phase is left.
void deadline_set_answer(enum deadline_phase phase, const char *bytes, size_t length,
                         int exit_status);

// Sets the action for a passed deadline; null restores the default.
void deadline_set_action(deadline_action action);

// The default action: writes the answer whole (the writes it can) and ends
// the process with its exit status by the exit system call.
[[noreturn]] void deadline_answer_and_end(enum deadline_phase phase,
                                          const struct deadline_answer *answer);

// Enters `phase` (its answer set before), or leaves any with DEADLINE_IDLE.
// When the deadline has passed already, entering a phase runs the action at
// once, as the signal would have.
void deadline_enter(enum deadline_phase phase);

#endif
