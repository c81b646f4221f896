// Windows back end of the service's operating-system layer, on Windows Sockets.
#include "server/server_net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/address_text.h"

namespace server::net {

namespace {

// A connected loopback pair stands in for the POSIX self-pipe, since select
// waits on sockets only: the control handler writes one byte to the writer
// and nobody drains the reader, so every select below that includes it
// wakes on a stop.
SOCKET g_wakeReader = INVALID_SOCKET;
SOCKET g_wakeWriter = INVALID_SOCKET;
std::atomic<bool> g_stop{false};

// Windows ends the process this long after a close, logoff or shutdown
// event at the latest (5 s for a closed console window).
constexpr DWORD kEndingGraceMs = 4000;

// Runs on a thread of its own that Windows starts for the event. Ctrl-C and
// Ctrl-Break stand in for SIGINT; the console window's close and the end of
// the session for SIGTERM.
BOOL WINAPI OnConsoleControl(DWORD event) {
    g_stop.store(true);
    const char byte = 's';
    send(g_wakeWriter, &byte, 1, 0);
    // After the last three Windows ends the process as soon as this returns,
    // so it waits for the service to finish: the return from main ends this
    // thread too.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(kEndingGraceMs);
    }
    return TRUE;
}

// The system's text for a Windows Sockets error, with its number.
std::string Reason(int error) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return (reason.empty() ? "error" : reason) + " (" + std::to_string(error) + ")";
}

std::string LastReason() { return Reason(WSAGetLastError()); }

SOCKET Native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

bool IsRetryable(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

void CloseSocket(SOCKET socket) {
    // Never retried: the handle is released whatever closesocket reports.
    if (socket != INVALID_SOCKET) closesocket(socket);
}

// A blocking socket that no child process inherits.
SOCKET NewSocket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool SetNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0;
}

timeval Timeout(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// Waits until `socket` is readable (or writable) until `deadline` (max():
// none), or a stop. A Windows fd_set holds socket handles, so no descriptor
// number limits this.
IoStatus WaitFor(SOCKET socket, bool forWrite, Clock::time_point deadline) {
    for (;;) {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, forWrite ? &writable : &readable);
        FD_SET(socket, &failed);
        if (g_wakeReader != INVALID_SOCKET) FD_SET(g_wakeReader, &readable);
        const int ms = plat::RemainingMs(deadline, Clock::now());
        timeval timeout = Timeout(ms);
        const int rc = select(0, &readable, &writable, &failed, ms < 0 ? nullptr : &timeout);
        if (rc == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;  // resumed with the time left
        if (rc == SOCKET_ERROR) return IoStatus::Failed;
        if (g_stop.load() || (g_wakeReader != INVALID_SOCKET && FD_ISSET(g_wakeReader, &readable))) {
            return IoStatus::Stopped;
        }
        if (rc == 0) return IoStatus::TimedOut;
        return IoStatus::Done;  // includes errors and hang-ups: the next call reports them
    }
}

// Reads and drops bytes until the peer closes, the deadline or a stop.
void DrainUntilClosed(SOCKET socket, Clock::time_point deadline) {
    char scratch[512];
    while (WaitFor(socket, false, deadline) == IoStatus::Done) {
        const int n = recv(socket, scratch, sizeof scratch, 0);
        if (n == 0 || (n == SOCKET_ERROR && !IsRetryable(WSAGetLastError()))) return;
    }
}

// Connects a loopback pair through a listener that is gone again afterwards.
std::string MakeWakePair() {
    const SOCKET listener = NewSocket();
    if (listener == INVALID_SOCKET) return LastReason();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    std::string error;
    SOCKET writer = INVALID_SOCKET;
    SOCKET reader = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = LastReason();
    } else if ((writer = NewSocket()) == INVALID_SOCKET ||
               connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = LastReason();  // a blocking connect: loopback with a listener answers at once
    } else {
        sockaddr_in mine{};
        sockaddr_in theirs{};
        int mineLength = sizeof mine;
        int theirsLength = sizeof theirs;
        reader = accept(listener, reinterpret_cast<sockaddr*>(&theirs), &theirsLength);
        if (reader == INVALID_SOCKET || getsockname(writer, reinterpret_cast<sockaddr*>(&mine), &mineLength) != 0) {
            error = LastReason();
        } else if (theirs.sin_port != mine.sin_port) {
            // Another local program got in first: its bytes must not read as a stop.
            error = "another program connected to it";
        }
    }
    CloseSocket(listener);
    // Ctrl-C pressed again and again must not block the handler once the
    // unread bytes fill the pair.
    if (error.empty() && !SetNonBlocking(writer)) error = LastReason();
    if (!error.empty()) {
        CloseSocket(writer);
        CloseSocket(reader);
        return error;
    }
    g_wakeReader = reader;
    g_wakeWriter = writer;
    return "";
}

}  // namespace

std::string InstallStopHandlers() {
    const std::string error = MakeWakePair();
    if (!error.empty()) return "cannot create the stop sockets: " + error;
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        return "cannot handle Ctrl-C/Ctrl-Break: " + Reason(static_cast<int>(GetLastError()));
    }
    return "";
}

bool StopRequested() { return g_stop.load(); }

bool PauseUnlessStopped(int ms) {
    if (g_wakeReader == INVALID_SOCKET) {
        // Before InstallStopHandlers nothing can request a stop, and select
        // refuses an empty set.
        Sleep(static_cast<DWORD>(ms));
        return !g_stop.load();
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(g_wakeReader, &readable);
        timeval timeout = Timeout(plat::RemainingMs(deadline, Clock::now()));
        const int rc = select(0, &readable, nullptr, nullptr, &timeout);
        if (rc == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) continue;  // resumed with the time left
        return rc == 0 && !g_stop.load();
    }
}

std::string LocalTimestamp() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

Connection::Connection(std::intptr_t handle, std::string peer) : m_handle(handle), m_peer(std::move(peer)) {}

Connection::~Connection() {
    if (m_handle != plat::kInvalidSocket) CloseSocket(Native(m_handle));
}

IoStatus Connection::ReadExact(std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        const IoStatus ready = WaitFor(Native(m_handle), false, deadline);
        if (ready != IoStatus::Done) return ready;
        const std::size_t left = size - *got;
        const int n = recv(Native(m_handle), reinterpret_cast<char*>(data + *got),
                           left > INT_MAX ? INT_MAX : static_cast<int>(left), 0);
        if (n == 0) return IoStatus::PeerClosed;
        if (n == SOCKET_ERROR) {
            if (IsRetryable(WSAGetLastError())) continue;
            return IoStatus::Failed;
        }
        *got += static_cast<std::size_t>(n);
    }
    return IoStatus::Done;
}

IoStatus Connection::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Windows raises no signal for a peer that went away; send takes an int count.
        const std::size_t left = bytes.size() - sent;
        const int n = send(Native(m_handle), reinterpret_cast<const char*>(bytes.data() + sent),
                           left > INT_MAX ? INT_MAX : static_cast<int>(left), 0);
        if (n != SOCKET_ERROR) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAEINTR) continue;
        if (error != WSAEWOULDBLOCK) return IoStatus::Failed;
        const IoStatus ready = WaitFor(Native(m_handle), true, Clock::time_point::max());
        if (ready != IoStatus::Done) return ready;
    }
    return IoStatus::Done;
}

void Connection::CloseInOrder(Clock::time_point deadline) {
    shutdown(Native(m_handle), SD_SEND);
    DrainUntilClosed(Native(m_handle), deadline);
    CloseSocket(Native(m_handle));
    m_handle = plat::kInvalidSocket;
}

void Connection::HoldUntilClosed() {
    DrainUntilClosed(Native(m_handle), Clock::time_point::max());
    CloseSocket(Native(m_handle));
    m_handle = plat::kInvalidSocket;
}

void Connection::Reset() {
    // Linger on, time 0: closesocket discards the connection with a reset.
    const linger abort{1, 0};
    setsockopt(Native(m_handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    CloseSocket(Native(m_handle));
    m_handle = plat::kInvalidSocket;
}

Listener::~Listener() {
    if (m_handle != plat::kInvalidSocket) CloseSocket(Native(m_handle));
}

std::string Listener::Open(const plat::Ipv4Address& address, std::uint16_t port) {
    const SOCKET socket = NewSocket();
    if (socket == INVALID_SOCKET) return "cannot create a socket: " + LastReason();
    m_handle = static_cast<std::intptr_t>(socket);
    if (!SetNonBlocking(socket)) return "cannot make the socket non-blocking: " + LastReason();
    // No SO_REUSEADDR: Windows lets a restarted service take its port back
    // past old connections without it, and with it a second service could
    // bind a port that is in use and share its connections.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    std::memcpy(&local.sin_addr.s_addr, address.octets, 4);
    local.sin_port = htons(port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return "cannot bind: " + LastReason();
    }
    if (listen(socket, SOMAXCONN) != 0) return "cannot listen: " + LastReason();
    int length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "getsockname: " + LastReason();
    m_port = ntohs(local.sin_port);
    return "";
}

std::unique_ptr<Connection> Listener::Accept(std::string* error) {
    for (;;) {
        if (WaitFor(Native(m_handle), false, Clock::time_point::max()) == IoStatus::Stopped) return nullptr;
        sockaddr_in remote{};
        int length = sizeof remote;
        const SOCKET socket = accept(Native(m_handle), reinterpret_cast<sockaddr*>(&remote), &length);
        if (socket == INVALID_SOCKET) {
            // Nothing to take after all, or a client that gave up already
            // (Windows reports that as a reset).
            const int code = WSAGetLastError();
            if (IsRetryable(code) || code == WSAECONNRESET) continue;
            *error = "cannot accept a connection: " + Reason(code);
            PauseUnlessStopped(100);  // e.g. out of buffers: let connections end first
            return nullptr;
        }
        // Accepted sockets take the listener's properties; stated again so
        // that no child process inherits one and no read blocks.
        SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
        if (!SetNonBlocking(socket)) {
            CloseSocket(socket);
            continue;
        }
        // Small replies in pieces must leave as pieces.
        const BOOL on = TRUE;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        plat::Ipv4Address peer;
        std::memcpy(peer.octets, &remote.sin_addr.s_addr, 4);
        return std::make_unique<Connection>(static_cast<std::intptr_t>(socket),
                                            tools::DottedAddress(peer) + ":" + std::to_string(ntohs(remote.sin_port)));
    }
}

}  // namespace server::net
