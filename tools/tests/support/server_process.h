/* SPDX-License-Identifier: MIT */
// rovuzozivoze-server running as a child process for the length of a test.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tool_testing {

class ServerProcess {
public:
    // Starts the server with `args` and waits for its "listening on" line;
    // throws when it does not come.
    explicit ServerProcess(const std::vector<std::string>& args = {}) : ServerProcess(args, 0) {}
    // The same with at most `descriptorLimit` descriptors open in the
    // service (soft and hard limit; 0: the test's own limits).
    ServerProcess(const std::vector<std::string>& args, int descriptorLimit);
    // Stops the server (SIGTERM) unless Stop ran, and expects exit status 0.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    // "listening on ADDR:PORT", as printed.
    const std::string& ListeningLine() const { return m_listening; }
    // The first stdout line after the listening line that contains
    // `fragment`; waits for it up to `timeoutMs`; "" when none came.
    std::string WaitForLine(const std::string& fragment, int timeoutMs = 10000);
    // How many stdout lines after the listening line contain `fragment`,
    // once there are `count` of them or `timeoutMs` has passed.
    std::size_t WaitForLines(const std::string& fragment, std::size_t count, int timeoutMs = 30000);
    // Every stdout line after the listening line, so far.
    std::vector<std::string> Lines();
    // Sends `signal`, waits for the end (killing after 10 s) and returns the
    // exit status as RunProcess does. Later calls return the same status.
    int Stop(int signal = SIGTERM);

private:
    void Read(int outFd, int errFd);

    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_listening;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;  // all of stdout, the listening line first
    std::string m_err;
    bool m_ended = false;  // stdout closed
    bool m_stopped = false;
    int m_exitStatus = -1;
};

}  // namespace tool_testing
