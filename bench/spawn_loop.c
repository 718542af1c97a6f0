/* spawn_loop RUNS [-i FILE] [-e NAME=VALUE]... PROGRAM [[-i FILE] [-e NAME=VALUE]... PROGRAM]...
 * Starts each PROGRAM RUNS times, the programs taking turns (A B C, then
 * B C A, ...), with standard output on /dev/null, and prints for each, in the
 * order given, the median wall time in microseconds from the spawn to the end
 * of the wait. Programs that take turns run one at a time through the same
 * drift of the machine, so their ratios hold better than those of rounds run
 * one program after another.
 *
 * The options before a program are its own: -i FILE gives each of its spawns
 * FILE as standard input, opened anew each time so that every run reads it
 * from its start (a request's body); -e NAME=VALUE sets a variable of its
 * environment, which is otherwise this process's. Without -i a program reads
 * this process's standard input.
 *
 * Fails when a program does not exit with status 0. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

struct program {
    const char *path;
    posix_spawn_file_actions_t actions;
    char **environment;
};

static double now_microseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

static int compare(const void *left, const void *right) {
    const double a = *(const double *)left, b = *(const double *)right;
    return a < b ? -1 : a > b;
}

/* Whether `entry` ("NAME=VALUE") sets the variable that `setting` sets. */
static int same_name(const char *entry, const char *setting) {
    const size_t length = strcspn(setting, "=") + 1;
    return strncmp(entry, setting, length) == 0;
}

/* This process's environment with the `count` settings added, each in place
 * of a variable of the same name. */
static char **environment_with(char **settings, int count) {
    size_t size = 0;
    while (environ[size] != NULL) {
        ++size;
    }
    char **environment = malloc(sizeof *environment * (size + (size_t)count + 1));
    if (environment == NULL) {
        return NULL;
    }
    size_t kept = 0;
    for (size_t entry = 0; entry < size; ++entry) {
        int replaced = 0;
        for (int setting = 0; setting < count; ++setting) {
            replaced = replaced || same_name(environ[entry], settings[setting]);
        }
        if (!replaced) {
            environment[kept++] = environ[entry];
        }
    }
    for (int setting = 0; setting < count; ++setting) {
        environment[kept++] = settings[setting];
    }
    environment[kept] = NULL;
    return environment;
}

/* Reads the programs and their options from `arguments`; returns how many,
 * or -1 on a usage error. */
static int read_programs(int count, char **arguments, struct program *programs) {
    int programs_read = 0;
    for (int i = 0; i < count; ++i) {
        struct program *program = &programs[programs_read];
        if (posix_spawn_file_actions_init(&program->actions) != 0 ||
            posix_spawn_file_actions_addopen(&program->actions, 1, "/dev/null", O_WRONLY, 0) != 0) {
            return -1;
        }
        char **settings = malloc(sizeof *settings * (size_t)count);
        int setting_count = 0;
        if (settings == NULL) {
            return -1;
        }
        for (; i + 1 < count && arguments[i][0] == '-'; i += 2) {
            if (strcmp(arguments[i], "-i") == 0) {
                if (posix_spawn_file_actions_addopen(&program->actions, 0, arguments[i + 1],
                                                     O_RDONLY, 0) != 0) {
                    return -1;
                }
            } else if (strcmp(arguments[i], "-e") == 0 && strchr(arguments[i + 1], '=') != NULL) {
                settings[setting_count++] = arguments[i + 1];
            } else {
                return -1;
            }
        }
        if (arguments[i][0] == '-') {
            return -1;
        }
        program->path = arguments[i];
        program->environment = environment_with(settings, setting_count);
        if (program->environment == NULL) {
            return -1;
        }
        ++programs_read;
    }
    return programs_read;
}

int main(int argc, char **argv) {
    const int runs = argc >= 3 ? atoi(argv[1]) : 0;
    struct program *programs = malloc(sizeof *programs * (size_t)argc);
    const int count =
        runs >= 1 && programs != NULL ? read_programs(argc - 2, argv + 2, programs) : -1;
    if (count < 1) {
        fprintf(stderr, "usage: %s RUNS [-i FILE] [-e NAME=VALUE]... PROGRAM...\n", argv[0]);
        return 2;
    }
    double *times = malloc(sizeof *times * (size_t)runs * (size_t)count);
    if (times == NULL) {
        perror("spawn_loop");
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < count; ++turn) {
            const int index = (run + turn) % count;
            struct program *program = &programs[index];
            char *arguments[] = {(char *)program->path, NULL};
            pid_t pid;
            int status;
            const double start = now_microseconds();
            if (posix_spawn(&pid, program->path, &program->actions, NULL, arguments,
                            program->environment) != 0 ||
                waitpid(pid, &status, 0) != pid) {
                perror(program->path);
                return 1;
            }
            times[index * runs + run] = now_microseconds() - start;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "spawn_loop: %s ended with status %d\n", program->path, status);
                return 1;
            }
        }
    }
    for (int index = 0; index < count; ++index) {
        qsort(times + index * runs, (size_t)runs, sizeof *times, compare);
        printf("%.1f\n", times[index * runs + runs / 2]);
    }
    return 0;
}
