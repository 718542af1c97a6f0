/* The physical floor: a process that answers with no C library at all. Its
 * own _start makes the write and exit_group system calls (x86-64 Linux).
 * Built with FLOOR_FORKS, it first forks a child that exits at once, and
 * waits for it: the floor of a program that decodes in a child. */
static const char response[] = "Pragma: No-Cache\nContent-type: text/plain\n\nList: two words\n";

static long system_call(long number, long first, long second, long third) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(first), "S"(second), "d"(third)
                     : "rcx", "r11", "memory");
    return result;
}

#ifdef FLOOR_FORKS
/* fork, then, in the parent, wait4 with no rusage (its fourth argument, in
 * r10); the child exits. Returns 0 once the child has ended with status 0. */
static long fork_and_wait(void) {
    const long child = system_call(57 /* fork */, 0, 0, 0);
    if (child == 0) {
        system_call(60 /* exit */, 0, 0, 0);
    }
    int status = 1;
    long result;
    register long rusage __asm__("r10") = 0;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(61 /* wait4 */), "D"(child), "S"(&status), "d"(0), "r"(rusage)
                     : "rcx", "r11", "memory");
    return child > 0 && result == child && status == 0 ? 0 : -1;
}
#endif

void _start(void) {
#ifdef FLOOR_FORKS
    if (fork_and_wait() != 0) {
        system_call(231 /* exit_group */, 1, 0, 0);
    }
#endif
    long written = system_call(1 /* write */, 1, (long)response, sizeof response - 1);
    system_call(231 /* exit_group */, written == sizeof response - 1 ? 0 : 1, 0, 0);
    for (;;) {
    }
}
