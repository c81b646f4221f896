// SPDX-License-Identifier: MIT
#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>

#include "support/child_process.h"

#if defined(__SANITIZE_THREAD__)
// Runs the server as a child and lets a test follow its output while it works. The constructor
// spawns it and starts a reader thread, which splits stdout into lines and gathers stderr until
// both pipes end. The test's thread and the reader share the lines, the error text and the end
// flag under one mutex, with a condition variable announcing changes. Stop signals the child,
// reaps it and joins the reader, and the destructor calls it if nobody has.
#define ROVUZOZIVOZE_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ROVUZOZIVOZE_TEST_UNDER_TSAN 1
#endif
#endif

namespace tool_testing {

namespace {

constexpr char kListening[] = "listening on ";

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args, int descriptorLimit) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> argv;
    if (descriptorLimit > 0) {
        // The shell sets the limit and becomes the service (same process).
        argv = {"/bin/sh", "-c", "ulimit -n \"$0\" && exec \"$@\"", std::to_string(descriptorLimit)};
    }
    argv.push_back(ROVUZOZIVOZE_SERVER_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    try {
        m_pid = Spawn(argv, out[1], err[1]);
    } catch (...) {
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        throw;
    }
    close(out[1]);
    close(err[1]);
    m_reader = std::thread([this, out, err] { Read(out[0], err[0]); });

    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_lines.empty() || m_ended; });
    if (m_lines.empty() || m_lines.front().rfind(kListening, 0) != 0) {
        const std::string err = m_err;
        lock.unlock();
        Stop(SIGKILL);
        throw std::runtime_error("the server did not start listening; stderr:\n" + err);
    }
    m_listening = m_lines.front();
    m_port = static_cast<std::uint16_t>(std::stoi(m_listening.substr(m_listening.rfind(':') + 1)));
}

ServerProcess::~ServerProcess() {
    if (!m_stopped) {
        EXPECT_EQ(Stop(), 0) << "the server must end cleanly on SIGTERM";
    }
}

void ServerProcess::Read(int outFd, int errFd) {
    std::string partial;
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd entries[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (entries[i].revents == 0) continue;
            const ssize_t n = read(entries[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // The lock is taken after the read, so a waiting test is not held up by pipe input.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                // Only the end of stdout counts as the end, since no further line can come then;
                // stderr may still be open.
                if (i == 0) m_ended = true;
            } else if (i == 1) {
                m_err.append(buffer, static_cast<std::size_t>(n));
            } else {
                partial.append(buffer, static_cast<std::size_t>(n));
                // One read can hold several lines or part of one. From "ab\ncd" the line "ab" is
                // stored and "cd" waits for its newline; text that never gets one is not reported
                // as a line.
                for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                    // Without the CR that ends a line of a Windows program.
                    const std::size_t length = end > 0 && partial[end - 1] == '\r' ? end - 1 : end;
                    m_lines.push_back(partial.substr(0, length));
                    partial.erase(0, end + 1);
                }
            }
            m_changed.notify_all();
        }
    }
    close(outFd);
    close(errFd);
}

std::string ServerProcess::WaitForLine(const std::string& fragment, int timeoutMs) {
    std::string found;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Index 0 is the listening line. The search covers lines that came before the call too, so
        // a message already printed is found at once.
        for (std::size_t i = 1; i < m_lines.size(); ++i) {
            if (m_lines[i].find(fragment) != std::string::npos) {
                found = m_lines[i];
                return true;
            }
        }
        // Once stdout has ended the wait gives up, and `found` is still empty.
        return m_ended;
    });
    return found;
}

std::size_t ServerProcess::WaitForLines(const std::string& fragment, std::size_t count, int timeoutMs) {
    std::size_t found = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        found = 0;
        for (std::size_t i = 1; i < m_lines.size(); ++i) {
            if (m_lines[i].find(fragment) != std::string::npos) ++found;
        }
        return found >= count || m_ended;
    });
    return found;
}

std::vector<std::string> ServerProcess::Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size() > 1 ? std::vector<std::string>(m_lines.begin() + 1, m_lines.end())
                              : std::vector<std::string>{};
}

int ServerProcess::Stop(int signal) {
    if (m_stopped) return m_exitStatus;
    m_stopped = true;
    kill(m_pid, signal);
#if ROVUZOZIVOZE_TEST_UNDER_TSAN
    // ThreadSanitizer holds back a signal that arrives outside an intercepted
    // call until the next one returns; if the service's loop has entered its
    // wait without a time limit by then, the signal is never handled (seen
    // with GCC 12's runtime, about 1 stop in 10). A second one arrives inside
    // that wait and is handled at once; the service takes it as the first.
    const std::optional<int> ended = signal == SIGKILL ? std::nullopt : TryWaitForExit(m_pid, 2000);
    // The second signal goes out only if the first had no effect within 2 seconds. With the 8
    // seconds below, the total matches the 10 seconds of the other branch.
    if (!ended && signal != SIGKILL) kill(m_pid, signal);
    m_exitStatus = ended ? *ended : WaitForExit(m_pid, 8000);
#else
    m_exitStatus = WaitForExit(m_pid, 10000);
#endif
    // Joining before looking at the error text makes sure that all of it has been gathered.
    if (m_reader.joinable()) m_reader.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    ExpectNoSanitizerReport(m_err, "rovuzozivoze-server");
    return m_exitStatus;
}

}  // namespace tool_testing
