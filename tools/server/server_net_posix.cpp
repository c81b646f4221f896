// POSIX back end of the service's operating-system layer.
#include "server/server_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace server::net {

namespace {

// Written once by the signal handler and never drained, so that its read
// end stays readable: every poll below includes it and wakes on a stop.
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

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Waits for `events` on fd until `deadline` (max(): none), or a stop.
IoStatus WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {g_stopPipe[0], POLLIN, 0}};
        const int rc = poll(entries, 2, plat::RemainingMs(deadline, Clock::now()));
        if (rc < 0 && errno == EINTR) continue;  // resumed with the time left
        if (rc < 0) return IoStatus::Failed;
        if (g_stop.load() || entries[1].revents != 0) return IoStatus::Stopped;
        if (rc == 0) return IoStatus::TimedOut;
        return IoStatus::Done;  // includes errors and hang-ups: the next call reports them
    }
}

// Reads and drops bytes until the peer closes, the deadline or a stop.
void DrainUntilClosed(int fd, Clock::time_point deadline) {
    std::uint8_t scratch[512];
    while (WaitFor(fd, POLLIN, deadline) == IoStatus::Done) {
        const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
}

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

bool PauseUnlessStopped(int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Before InstallStopHandlers the descriptor is -1, which poll skips.
        pollfd entry{g_stopPipe[0], POLLIN, 0};
        const int rc = poll(&entry, 1, plat::RemainingMs(deadline, Clock::now()));
        if (rc < 0 && errno == EINTR) continue;  // resumed with the time left
        return rc == 0 && !g_stop.load();
    }
}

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

Connection::Connection(std::intptr_t handle, std::string peer) : m_handle(handle), m_peer(std::move(peer)) {}

Connection::~Connection() {
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    if (m_handle >= 0) ::close(Fd(m_handle));
}

IoStatus Connection::ReadExact(std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        const IoStatus ready = WaitFor(Fd(m_handle), POLLIN, deadline);
        if (ready != IoStatus::Done) return ready;
        const ssize_t n = recv(Fd(m_handle), data + *got, size - *got, 0);
        if (n == 0) return IoStatus::PeerClosed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return IoStatus::Failed;
        }
        *got += static_cast<std::size_t>(n);
    }
    return IoStatus::Done;
}

IoStatus Connection::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(Fd(m_handle), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
        const IoStatus ready = WaitFor(Fd(m_handle), POLLOUT, Clock::time_point::max());
        if (ready != IoStatus::Done) return ready;
    }
    return IoStatus::Done;
}

void Connection::CloseInOrder(Clock::time_point deadline) {
    shutdown(Fd(m_handle), SHUT_WR);
    DrainUntilClosed(Fd(m_handle), deadline);
    ::close(Fd(m_handle));
    m_handle = -1;
}

void Connection::HoldUntilClosed() {
    DrainUntilClosed(Fd(m_handle), Clock::time_point::max());
    ::close(Fd(m_handle));
    m_handle = -1;
}

void Connection::Reset() {
    // Linger on, time 0: close discards the connection with a reset.
    const linger abort{1, 0};
    setsockopt(Fd(m_handle), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(Fd(m_handle));
    m_handle = -1;
}

Listener::~Listener() {
    if (m_handle >= 0) ::close(Fd(m_handle));
}

std::string Listener::Open(const plat::Ipv4Address& address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return "cannot create a socket: " + Reason(errno);
    m_handle = fd;
    // A restarted service may take its port back while old connections linger.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    std::memcpy(&local.sin_addr.s_addr, address.octets, 4);
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return "cannot bind: " + Reason(errno);
    if (listen(fd, SOMAXCONN) != 0) return "cannot listen: " + Reason(errno);
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "getsockname: " + Reason(errno);
    m_port = ntohs(local.sin_port);
    return "";
}

std::unique_ptr<Connection> Listener::Accept(std::string* error) {
    for (;;) {
        if (WaitFor(Fd(m_handle), POLLIN, Clock::time_point::max()) == IoStatus::Stopped) return nullptr;
        sockaddr_in remote{};
        socklen_t length = sizeof remote;
        const int fd = accept4(Fd(m_handle), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Nothing to take after all, or a client that gave up already.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            *error = "cannot accept a connection: " + Reason(errno);
            PauseUnlessStopped(100);  // e.g. out of descriptors: let connections end first
            return nullptr;
        }
        // Small replies in pieces must leave as pieces.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char dotted[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &remote.sin_addr, dotted, sizeof dotted);
        return std::make_unique<Connection>(fd, std::string(dotted) + ":" + std::to_string(ntohs(remote.sin_port)));
    }
}

}  // namespace server::net
