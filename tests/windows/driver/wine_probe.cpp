// SPDX-License-Identifier: MIT
#include "wine_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/sandbox.h"

// Starts Windows programs under Wine as child processes, captures their standard output and hands
// it back as lines with an exit code. RunProbe builds the command line, spawns the child and lets
// OutputUntilExit drain the pipe and reap the process; ProbeResult narrows that to a single
// integer. ScopedWineServices swaps a file in the same Wine prefix and puts the old content back
// on destruction. Settings come from environment variables, and a missing one throws.
extern char** environ;

namespace windows_driver {

namespace {

std::string RequiredEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: run this through scripts/test-windows");
    }
    return value;
}

// Collects the probe's output until the probe itself has exited. Not until
// the pipe's end: Wine's background processes, started by the first program
// of a prefix, may inherit the pipe and keep it open for the whole run.
std::string OutputUntilExit(int fd, pid_t pid, int* status) {
    std::string text;
    char buffer[4096];
    bool exited = false;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // Before the exit, the 20 ms limit makes the loop look at the child regularly even when it
        // is silent. After it, 0 only drains what is already in the pipe.
        const int ready = poll(&entry, 1, exited ? 0 : 20);
        if (ready > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // End of file means no writer is left, so a blocking wait is fine here. Testing exited
            // first avoids a second waitpid on a process already reaped.
            if (n == 0) exited = exited || waitpid(pid, status, 0) == pid;
        }
        if (exited) return text;  // and nothing more was waiting
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) exited = true;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    }
}

std::string ServicesPath() { return RequiredEnv("WINEPREFIX") + "/drive_c/windows/system32/drivers/etc/services"; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing here brings a buffered write's failure to light, which the stream's destructor
    // would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string WindowsBin() { return RequiredEnv("ROVUZOZIVOZE_WINDOWS_BIN"); }

ProbeRun RunProbe(const std::string& program, const std::vector<std::string>& args) {
    const std::string wine = RequiredEnv("ROVUZOZIVOZE_WINE");
    // Only checks that the variable is set; the child receives it through environ.
    RequiredEnv("WINEPREFIX");
    std::vector<std::string> words{wine, WindowsBin() + "/" + program + ".exe"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into words, which must not grow or change from here until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end would otherwise keep the pipe from ever reporting end of file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + wine);
    }
    int status = 0;
    const std::string text = OutputUntilExit(out[0], pid, &status);
    close(out[0]);

    ProbeRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Text-mode output ends lines with CR LF, so "18\r\n" becomes "18". Empty lines are kept
        // and count as lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.lines.push_back(line);
    }
    return run;
}

int ProbeResult(const std::string& program, const std::vector<std::string>& args) {
    const ProbeRun run = RunProbe(program, args);
    std::size_t used = 0;
    int value = 0;
    if (run.exitCode == 0 && run.lines.size() == 1) {
        try {
            value = std::stoi(run.lines[0], &used);
        } catch (const std::exception&) {
            used = 0;
        }
    }
    // The whole line must be the number: "-3" uses 2 of 2 characters and passes, "3x" uses 1 of 2
    // and throws. Testing used for 0 first keeps lines[0] untouched when nothing was printed.
    if (used == 0 || used != run.lines[0].size()) {
        throw std::runtime_error(program + " exited with " + std::to_string(run.exitCode) +
                                 " without printing one result");
    }
    return value;
}

ScopedWineServices::ScopedWineServices(const std::string& content) : m_path(ServicesPath()) {
    testing_support::ServicePort();  // only inside the sandbox
    m_saved = ReadFile(m_path);
    WriteFile(m_path, content);
}

ScopedWineServices::~ScopedWineServices() {
    // An exception leaving a destructor would terminate the test program.
    try {
        WriteFile(m_path, m_saved);
    } catch (...) {
        // The prefix is removed at the end of the run anyway.
    }
}

}  // namespace windows_driver
