// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a program as a child with its output going into pipes, gathers what it writes and reduces
// its end to one status number. RunProcess is the full path: it spawns the child, drains both
// pipes in one poll loop, then reaps the child with whatever is left of the same time limit.
// RunCli and RunServer only put a fixed program path in front of the arguments. Spawn and the two
// wait functions also stand alone, for a caller that handles the pipes itself.
extern char** environ;

namespace tool_testing {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Owns both ends of a pipe, where -1 marks an end that is already closed. CloseWrite sets that
// mark so the destructor does not close the same number again, which by then could belong to
// another descriptor.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    void CloseWrite() {
        close(write);
        write = -1;
    }
};

// A child killed by SIGKILL (9) gives 128 + 9 = 137, one ended by SIGTERM (15) gives 143.
int ExitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
    std::vector<char*> args;
    // The pointers lead into the strings of `argv`, which outlive the spawn call; the null entry
    // after them ends the list.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps its standard
    // streams while pipe ends opened with O_CLOEXEC vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

std::optional<int> TryWaitForExit(pid_t pid, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs. The check comes before the deadline test, so even
        // a timeout of 0 looks once.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return ExitStatusOf(status);
        // With no such child to wait for, the result is the status -1, not the empty value that
        // means "still running".
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int WaitForExit(pid_t pid, int timeoutMs) {
    if (const std::optional<int> status = TryWaitForExit(pid, timeoutMs)) return *status;
    // This records a failure without leaving the function, so the child is still killed and reaped
    // below.
    ADD_FAILURE() << "process " << pid << " did not end within " << timeoutMs << " ms; killing it";
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatusOf(status);
}

void ExpectNoSanitizerReport(const std::string& err, const std::string& who) {
    for (const char* marker : {"Sanitizer", "runtime error:"}) {
        EXPECT_EQ(err.find(marker), std::string::npos) << who << " reported:\n" << err;
    }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs) {
    return RunProcess(argv, std::function<void(pid_t)>(), timeoutMs);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::function<void(pid_t)>& during,
                         int timeoutMs) {
    Pipe out;
    Pipe err;
    const pid_t pid = Spawn(argv, out.write, err.write);
    // The read ends report end of stream only once no write end is open, so the parent has to give
    // up its own copies before it reads.
    out.CloseWrite();
    err.CloseWrite();
    std::thread beside;
    if (during) beside = std::thread(during, pid);
    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    // Both streams share one deadline. A child that closes its output early leaves this loop
    // early, but still has the remaining time to exit.
    while ((outOpen || errOpen) && MsLeft(deadline) > 0) {
        // poll ignores a negative descriptor, so a finished stream cannot wake the loop over and
        // over.
        pollfd entries[2] = {{outOpen ? out.read : -1, POLLIN, 0}, {errOpen ? err.read : -1, POLLIN, 0}};
        if (poll(entries, 2, MsLeft(deadline)) < 0 && errno != EINTR) break;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents even without POLLIN; the read then returns 0 and marks the
            // stream as ended.
            if (entries[i].revents == 0) continue;
            const ssize_t n = read(entries[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    // When the loop used up the time, 0 ms remain: one check, then the kill.
    result.exitStatus = WaitForExit(pid, MsLeft(deadline));
    if (beside.joinable()) beside.join();
    ExpectNoSanitizerReport(result.err, argv[0]);
    return result;
}

namespace {

std::vector<std::string> Argv(const char* path, const std::vector<std::string>& args) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult RunTool(const char* path, const std::vector<std::string>& args) { return RunProcess(Argv(path, args)); }

}  // namespace

ProcessResult RunCli(const std::vector<std::string>& args) { return RunTool(ROVUZOZIVOZE_CLI_PATH, args); }

ProcessResult RunCli(const std::vector<std::string>& args, const std::function<void(pid_t)>& during) {
    return RunProcess(Argv(ROVUZOZIVOZE_CLI_PATH, args), during);
}

std::string ServerPath() { return ROVUZOZIVOZE_SERVER_PATH; }

ProcessResult RunServer(const std::vector<std::string>& args) { return RunTool(ROVUZOZIVOZE_SERVER_PATH, args); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tool_testing
