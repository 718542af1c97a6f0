/*
 * Starts a program in a forked child with exactly the given arguments and environment, optionally
 * behind a wrapper command, then feeds its standard input and collects its standard output under
 * one deadline. Two pipes carry the data: the child's stdin is the input pipe or /dev/null, and
 * its stdout goes to one of four targets. The parent writes input without blocking and reads
 * output in a single poll loop. It then drains whatever input the child left unread and reaps the
 * child for its exit status or signal. With report_start, the parent first waits for the traced
 * exec stop.
 */
#include "run_process.h"

#include "../recorded_requests.h"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points into each string's own buffer and ends with the null that execve needs, so `texts` must
// outlive the result and stay unchanged.
std::vector<char *> as_argv(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProcessResult run_process(const std::string &program, const ProcessOptions &options) {
    record_request(options.environment);
    ProcessResult result;
    int output_pipe[2];
    int input_pipe[2];
    // O_CLOEXEC keeps these ends out of the executed program; the copies that dup2 makes on
    // descriptors 0 and 1 do not carry the flag.
    if (pipe2(output_pipe, O_CLOEXEC) != 0 || pipe2(input_pipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + strerror(errno);
        return result;
    }
    // CGI_TEST_WRAPPER, when set, runs the program under a tool such as
    // valgrind: its words come before the program's.
    std::vector<std::string> argument_texts;
    if (const char *wrapper = getenv("CGI_TEST_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) {
            argument_texts.push_back(word);
        }
    }
    argument_texts.push_back(program);
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    // A copy, because as_argv needs strings it can point into and `options` is const.
    std::vector<std::string> environment_texts = options.environment;
    std::vector<char *> argv = as_argv(argument_texts);
    std::vector<char *> envp = as_argv(environment_texts);

    const pid_t pid = fork();
    if (pid < 0) {
        result.error = std::string("fork: ") + strerror(errno);
        return result;
    }
    if (pid == 0) {
        if (options.stdin_open_pipe || !options.input.empty()) {
            dup2(input_pipe[0], STDIN_FILENO);
        } else {
            const int null_input = open("/dev/null", O_RDONLY);
            dup2(null_input, STDIN_FILENO);
        }
        // The child's SIGPIPE is set here, not inherited from the test runner.
        signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        switch (options.output_to) {
        case OutputTo::pipe:
            dup2(output_pipe[1], STDOUT_FILENO);
            break;
        case OutputTo::full_device:
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
            break;
        case OutputTo::closed:
            close(STDOUT_FILENO);
            break;
        case OutputTo::gone_reader: {
            int gone[2];
            if (pipe(gone) != 0) {
                // Status 126 keeps a failed pipe apart from a failed execve, which gives 127.
                _exit(126);
            }
            close(gone[0]);
            dup2(gone[1], STDOUT_FILENO);
            break;
        }
        }
        if (options.address_space_limit != 0) {
            const struct rlimit limit = {options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // A traced child stops at a completed exec; an exec that fails after
        // the old program is gone (no room for the new one) ends in SIGSEGV
        // from the kernel without that stop.
        if (options.report_start) {
            // This must come before execve: a successful exec then stops the child with SIGTRAP
            // for the parent to see.
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        }
        if (options.before_exec != nullptr) {
            options.before_exec();
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(output_pipe[1]);
    // The reading end stays open here, so that the bytes the child leaves
    // unread can be counted, and a write never fails for want of a reader.
    int input_writer = input_pipe[1];
    // Non-blocking, so a large input never stalls the loop while the child is not reading; a
    // partial write just advances input_written.
    fcntl(input_writer, F_SETFL, O_NONBLOCK);
    size_t input_written = 0;
    // With empty input and no open pipe, the call at 119 closes the writer at once, and the child
    // sees end of file immediately.
    auto input_done = [&] {
        if (input_written == options.input.size() && !options.stdin_open_pipe &&
            input_writer >= 0) {
            close(input_writer);
            input_writer = -1;
        }
    };
    input_done();

    int status = 0;
    bool reaped = false;
    if (options.report_start) {
        waitpid(pid, &status, 0);
        if (WIFSTOPPED(status)) {
            result.started = WSTOPSIG(status) == SIGTRAP;
            // A stop for any other signal is handed back on detach so that the signal still
            // reaches the child.
            const intptr_t deliver = result.started ? 0 : WSTOPSIG(status);
            ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void *>(deliver));
        } else {
            reaped = true; // the exec failed early and the child has exited
        }
    }

    // This is computed after the report_start wait, so that wait does not count toward the
    // timeout.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        const bool writing = input_writer >= 0 && input_written < options.input.size();
        struct pollfd watch[2] = {{output_pipe[0], POLLIN, 0}, {input_writer, POLLOUT, 0}};
        // A timeout or interruption loops back to check the deadline again. Once writing is
        // finished, only the output pipe is watched.
        if (poll(watch, writing ? 2 : 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        if (writing && (watch[1].revents & POLLOUT) != 0) {
            const ssize_t put = write(input_writer, options.input.data() + input_written,
                                      options.input.size() - input_written);
            input_written += put > 0 ? static_cast<size_t>(put) : 0;
            input_done();
        }
        if ((watch[0].revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        const ssize_t got = read(output_pipe[0], buffer, sizeof buffer);
        // End of file comes when every write end is closed. For output targets other than pipe,
        // that happens at the child's exec, because the child's copy is close-on-exec.
        if (got <= 0) {
            break;
        }
        // For example, if the pipe had taken 65536 of 100000 input bytes when output began, this
        // records 65536.
        if (result.output.empty()) {
            result.input_written_before_output = input_written;
        }
        result.output.append(buffer, static_cast<size_t>(got));
    }
    close(output_pipe[0]);
    if (input_writer >= 0) {
        close(input_writer);
    }
    // Non-blocking, so draining stops at an empty pipe instead of waiting.
    fcntl(input_pipe[0], F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(input_pipe[0], buffer, sizeof buffer)) > 0;) {
        result.input_left.append(buffer, static_cast<size_t>(got));
    }
    close(input_pipe[0]);

    // When the exec failed early, the status from the earlier wait is already final.
    if (!reaped) {
        waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
