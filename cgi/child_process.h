// Internal to the toolkit: a child process started for one task, waited
// for until a deadline, then reaped, with the program's own handling of
// SIGCHLD left as it was.
//
// The parent learns that the child ended from a pipe: the child holds its
// writing end, which closes when the child ends (it never writes to it),
// and the parent waits on the reading end with poll(2), so that it sleeps
// until then or until the deadline, without waking to look. While the
// child lives, a program's own handling of SIGCHLD is set aside: SIGCHLD is
// blocked and its action is the default, since a program that ignores
// SIGCHLD would have the child reaped by the kernel, its exit status lost,
// and a handler of its own might reap it first. Once the child is reaped
// both are restored: a SIGCHLD that came meanwhile (the child's, or one of
// the program's other children) then reaches the program's handler, which
// finds the child already reaped. A program that left SIGCHLD at its
// default has nothing set aside.
//
// The child starts on the CPU its parent runs on, and stays there: the
// parent sleeps while it runs, and a child that another CPU had to be woken
// for, then woke its parent back across, cost twice the rest of the split
// mode (measured on a virtual machine of two CPUs).
#ifndef CGI_CHILD_PROCESS_H
#define CGI_CHILD_PROCESS_H

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

struct child_process {
    pid_t pid;
    int watched;                     // the parent's reading end of the pipe
    int child_end;                   // the child's writing end, which it keeps open until it ends
    bool sigchld_set_aside;          // the two below are to be restored
    struct sigaction program_action; // SIGCHLD's action before the child
    sigset_t program_mask;           // the signal mask before the child
    bool cpus_set_aside;             // the parent ran on one CPU for the fork
    cpu_set_t program_cpus;          // the CPUs the program may run on
};

// Forks. Returns 0 in the child, whose `child_end` is then set (the child
// must keep it open, and may ignore the rest); the child's pid in the
// parent; or -1 when no child could be started, with nothing left changed.
pid_t child_start(struct child_process *child);

// In the parent: waits until the child ends or `timeout_ms` milliseconds
// pass (below 0: no limit), kills it with SIGKILL (which changes nothing in
// a child that has ended, and ends one that hangs or closed its end of the
// pipe and went on), reaps it, and restores SIGCHLD. Returns true when the
// child ended by itself with exit status 0 and wrote nothing to the pipe.
bool child_finish(struct child_process *child, long long timeout_ms);

#endif
