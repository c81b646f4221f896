// Windows back end of the platform layer, on Windows Sockets.
#include "rovuzozivoze/platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <climits>
#include <cstring>

#include "rovuzozivoze/deadline.h"

namespace plat {

const int kErrAddrInUse = WSAEADDRINUSE;
const int kErrTimedOut = WSAETIMEDOUT;
const int kErrConnRefused = WSAECONNREFUSED;
const int kErrHostUnreach = WSAEHOSTUNREACH;
const int kErrInvalid = WSAEINVAL;
const int kErrWouldBlock = WSAEWOULDBLOCK;

namespace {

int NegatedLastError() {
    // A failed call that left no error code must still read as a failure.
    const int error = WSAGetLastError();
    return error != 0 ? -error : -WSASYSCALLFAILURE;
}

SOCKET Native(SocketHandle handle) { return static_cast<SOCKET>(handle); }

int SetNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0 ? 0 : NegatedLastError();
}

// What a wait watches. Only a connect needs the exception set, where a
// failed connect shows; a read or write wait watching it too would return at
// once on urgent data, which the next recv does not consume, and spin.
enum class WaitFor { Read, Write, Connect };

// select, not WSAPoll: WSAPoll does not report a failed non-blocking connect
// on many Windows versions, and a Windows fd_set holds socket handles, so
// the 1,024-descriptor limit of POSIX select does not apply.
int SelectOnce(SOCKET socket, WaitFor what, int timeoutMs) {
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(socket, &wanted);
    FD_SET(socket, &failed);
    const bool forRead = what == WaitFor::Read;
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, forRead ? &wanted : nullptr, forRead ? nullptr : &wanted,
                  what == WaitFor::Connect ? &failed : nullptr, timeoutMs < 0 ? nullptr : &timeout);
}

// A connect waits in rounds of this length; between rounds the calling
// thread's window may repaint.
constexpr int kConnectRoundMs = 2000;

// Dispatches one pending paint message of the calling thread, and nothing
// else, so that a window on it stays responsive during a long connect. A
// thread that has no message queue is left without one.
void DispatchOnePaint() {
    if (!IsGUIThread(FALSE)) return;
    MSG message;
    if (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

void StartSockets() {
    // Reference counted by Windows Sockets itself, and safe from any thread;
    // it is never undone, as the library performs no socket shut-down.
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
}

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

LookupResult LookupServicePort(const char* name, const char* proto, std::uint16_t* port) {
    // The entry lives in per-thread storage of Windows Sockets, so the
    // look-up is thread-safe; names match case-insensitively already.
    const servent* entry = getservbyname(name, proto);
    if (entry == nullptr) {
        // "No such name" comes as one of the name-service codes; anything
        // else (not started, no memory) is a look-up that could not be made.
        const int error = WSAGetLastError();
        return error == WSANO_DATA || error == WSAHOST_NOT_FOUND ? LookupResult::NoEntry : LookupResult::Failed;
    }
    *port = ntohs(static_cast<u_short>(entry->s_port));
    return LookupResult::Found;
}

CStreamSocket::~CStreamSocket() { Close(); }

int CStreamSocket::Create() {
    Close();
    // Overlapped as socket() would make it; not inherited by child processes.
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return NegatedLastError();
    m_handle = static_cast<SocketHandle>(socket);
    return SetNonBlocking(socket);
}

int CStreamSocket::Adopt(SocketHandle handle) {
    Close();
    m_handle = handle;
    return SetNonBlocking(Native(handle));
}

int CStreamSocket::BindAny() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (bind(Native(m_handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return NegatedLastError();
    }
    return 0;
}

int CStreamSocket::Connect(const Ipv4Address& address, std::uint16_t port) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    std::memcpy(&remote.sin_addr.s_addr, address.octets, 4);
    remote.sin_port = htons(port);
    if (connect(Native(m_handle), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) return 0;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return NegatedLastError();
    // No limit of its own: rounds until the platform reports the outcome.
    for (;;) {
        const int rc = SelectOnce(Native(m_handle), WaitFor::Connect, kConnectRoundMs);
        if (rc > 0) break;  // connected, or failed: SO_ERROR tells
        if (rc == 0) {
            DispatchOnePaint();
        } else if (WSAGetLastError() != WSAEINTR) {
            return NegatedLastError();
        }
    }
    int error = 0;
    int length = sizeof error;
    if (getsockopt(Native(m_handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return NegatedLastError();
    }
    return -error;
}

int CStreamSocket::WaitWritable(int limitSeconds) { return Wait(true, limitSeconds); }

int CStreamSocket::WaitReadable(int limitSeconds) { return Wait(false, limitSeconds); }

// The readiness waits of a send or receive dispatch no messages.
int CStreamSocket::Wait(bool forWrite, int limitSeconds) {
    const Clock::time_point deadline = DeadlineAfter(limitSeconds, Clock::now());
    for (;;) {
        const int rc = SelectOnce(Native(m_handle), forWrite ? WaitFor::Write : WaitFor::Read,
                                  RemainingMs(deadline, Clock::now()));
        if (rc > 0) return 1;  // a failed connection shows as ready: the next call reports the error
        if (rc == 0) return 0;
        // An interrupted wait is resumed with the time left.
        if (WSAGetLastError() != WSAEINTR) return NegatedLastError();
    }
}

long CStreamSocket::Send(const std::uint8_t* data, std::size_t size) {
    // Windows raises no signal for a closed peer; send takes an int count.
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        const int sent = send(Native(m_handle), reinterpret_cast<const char*>(data), chunk, 0);
        if (sent != SOCKET_ERROR) return sent;
        if (WSAGetLastError() != WSAEINTR) return NegatedLastError();
    }
}

long CStreamSocket::Receive(std::uint8_t* data, std::size_t size) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        const int received = recv(Native(m_handle), reinterpret_cast<char*>(data), chunk, 0);
        if (received != SOCKET_ERROR) return received;
        if (WSAGetLastError() != WSAEINTR) return NegatedLastError();
    }
}

void CStreamSocket::Close() {
    if (m_handle == kInvalidSocket) return;
    // Never retried: the handle is released whatever closesocket reports.
    closesocket(Native(m_handle));
    m_handle = kInvalidSocket;
}

}  // namespace plat
