// SPDX-License-Identifier: MIT
// The service's own POSIX calls: stop signals and the local clock.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "server/server_net.h"

namespace server::net {

namespace {

// Written once by the signal handler and never drained, so that its read
// end stays readable: every wait includes it and wakes on a stop.
int g_stopPipe[2] = {-1, -1};
std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) {
    g_stop.store(true);
    const int saved = errno;
    const char byte = 's';
    [[maybe_unused]] const ssize_t ignored = write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::string InstallStopHandlers() {
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return "cannot create the stop pipe: " + Reason(errno);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        return "cannot handle SIGINT/SIGTERM: " + Reason(errno);
    }
    // A client that goes away must not end the service: sends use
    // MSG_NOSIGNAL, and this covers anything else.
    std::signal(SIGPIPE, SIG_IGN);
    return "";
}

bool StopRequested() { return g_stop.load(); }

plat::SocketHandle StopWakeHandle() { return g_stopPipe[0] >= 0 ? g_stopPipe[0] : plat::kInvalidSocket; }

std::string LocalTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(ms));
    return text;
}

}  // namespace server::net
