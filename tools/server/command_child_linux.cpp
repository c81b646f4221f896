// SPDX-License-Identifier: MIT
#include "server/command_child.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/services_file.h"

namespace server {

namespace {

// What the child reports through its pipe when it does not get to run the
// command; an end of the pipe without a report means the command runs.
enum class Stage : int { Namespace, Mount, Run };
struct Report {
    Stage stage;
    int error;
};

[[noreturn]] void ChildFails(int pipe, Stage stage) {
    const Report report{stage, errno};
    (void)!write(pipe, &report, sizeof report);
    _exit(127);
}

// Writes `text` to the file `path` of /proc; false with errno set.
bool WriteProcFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::size_t length = std::strlen(text);
    const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// Mapping texts prepared before the fork: the child only copies bytes.
struct Mappings {
    char uid[64];
    char gid[64];
};

// A mount namespace of the child's own, inside a user namespace of its own
// unless it runs as root. The caller's ids map to themselves there, so the
// files the command makes are theirs as outside.
bool PrivateMounts(const Mappings& mappings) {
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0) return true;
    // Root without the right to mount (a container) tries its own user
    // namespace as everyone else does.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without a "deny" here an unprivileged process may not map its group.
    if (!WriteProcFile("/proc/self/setgroups", "deny") && errno != ENOENT) return false;
    return WriteProcFile("/proc/self/uid_map", mappings.uid) && WriteProcFile("/proc/self/gid_map", mappings.gid);
}

// The child between fork and exec: only calls that are safe after a fork of
// a process with threads.
[[noreturn]] void RunChild(int pipe, const Mappings& mappings, const char* services, char* const* argv) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);  // the service ignores it; the command must not inherit that
    if (!PrivateMounts(mappings)) ChildFails(pipe, Stage::Namespace);
    // Private from the root down, so that the copy shows in this namespace
    // alone and no mount from here reaches the caller's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ChildFails(pipe, Stage::Namespace);
    if (mount(services, tools::kServicesFile, nullptr, MS_BIND, nullptr) != 0) ChildFails(pipe, Stage::Mount);
    // The service's sockets and files stay with the service.
#ifdef SYS_close_range
    syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    execvp(argv[0], argv);
    ChildFails(pipe, Stage::Run);
}

std::string ErrorText(int error) { return std::strerror(error); }

// The private copy of the services file, readable by everyone (the command
// may change its user); "" or the reason.
std::string WriteServicesCopy(std::uint16_t port, std::string* path) {
    std::ifstream in(tools::kServicesFile, std::ios::binary);
    if (!in) return std::string("cannot read ") + tools::kServicesFile + ": " + ErrorText(errno);
    std::ostringstream original;
    original << in.rdbuf();
    const std::string text = ServicesWithEntry(original.str(), port);
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/rovuzozivoze-services.XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return "cannot create a file in " + pattern.substr(0, pattern.rfind('/')) + ": " + ErrorText(errno);
    bool written = fchmod(fd, 0644) == 0;
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t count = write(fd, text.data() + at, text.size() - at);
        if (count < 0 && errno == EINTR) continue;
        written = count > 0;
        if (written) at += static_cast<std::size_t>(count);
    }
    const int error = errno;
    if (close(fd) != 0 || !written) {
        unlink(pattern.c_str());
        return "cannot write " + pattern + ": " + ErrorText(written ? errno : error);
    }
    *path = pattern;
    return "";
}

}  // namespace

bool CommandChildSupported() { return true; }

std::string CommandChild::Start(const std::vector<std::string>& command, std::uint16_t port, int* failStatus) {
    *failStatus = 1;
    std::string services;
    std::string error = WriteServicesCopy(port, &services);
    if (!error.empty()) return error;
    Mappings mappings{};
    std::snprintf(mappings.uid, sizeof mappings.uid, "%lu %lu 1\n", static_cast<unsigned long>(geteuid()),
                  static_cast<unsigned long>(geteuid()));
    std::snprintf(mappings.gid, sizeof mappings.gid, "%lu %lu 1\n", static_cast<unsigned long>(getegid()),
                  static_cast<unsigned long>(getegid()));
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + ErrorText(errno);
        unlink(services.c_str());
        return error;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipes[0]);
        RunChild(pipes[1], mappings, services.c_str(), argv.data());
    }
    const int forkError = errno;
    close(pipes[1]);
    if (pid < 0) {
        close(pipes[0]);
        unlink(services.c_str());
        return "cannot start a process: " + ErrorText(forkError);
    }
    Report report{};
    ssize_t got;
    do {
        got = read(pipes[0], &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    close(pipes[0]);
    // Bound over /etc/services by now, or never: the mount keeps it alive.
    unlink(services.c_str());
    m_pid = pid;
    if (got != static_cast<ssize_t>(sizeof report)) return "";
    Wait();
    switch (report.stage) {
        case Stage::Namespace:
            return "--exec: cannot make a private mount namespace for the command: " + ErrorText(report.error) +
                   "; unprivileged user namespaces must be allowed (sysctl user.max_user_namespaces above 0, "
                   "kernel.unprivileged_userns_clone=1, kernel.apparmor_restrict_unprivileged_userns=0), or run "
                   "as root";
        case Stage::Mount:
            return std::string("--exec: cannot put the services copy over ") + tools::kServicesFile + ": " +
                   ErrorText(report.error);
        case Stage::Run:
            break;
    }
    *failStatus = 127;
    return "--exec: cannot run " + command.front() + ": " + ErrorText(report.error);
}

void CommandChild::Signal(int signal) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid > 0) kill(static_cast<pid_t>(m_pid), signal);
}

int CommandChild::Wait() {
    const pid_t pid = static_cast<pid_t>(m_pid);
    // Waited for without reaping first, so that a signal passed on meanwhile
    // still finds this process and no other of the same id.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace server
