// SPDX-License-Identifier: MIT
// Windows back end of the platform layer, on Windows Sockets.
// An event set holds up to this many sockets in its select sets (Windows
// sets are arrays of handles, so the size is only their capacity).
#define FD_SETSIZE 1024
#include "rovuzozivoze/platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <climits>
#include <new>
#include <string>

#include "rovuzozivoze/deadline.h"
#include "rovuzozivoze/platform_sockets.h"

// Windows 10 and Server 2016 have it; older headers lack the name.
#ifndef SO_REUSE_UNICASTPORT
#define SO_REUSE_UNICASTPORT 0x3007
#endif

namespace plat {

const int kErrAddrInUse = WSAEADDRINUSE;
const int kErrTimedOut = WSAETIMEDOUT;
const int kErrConnRefused = WSAECONNREFUSED;
const int kErrHostUnreach = WSAEHOSTUNREACH;
const int kErrInvalid = WSAEINVAL;
const int kErrNoMemory = WSA_NOT_ENOUGH_MEMORY;

// A failed call that left no error code must still read as a failure.
Error Error::System(int code) { return {ErrorKind::System, code != 0 ? code : WSASYSCALLFAILURE}; }

namespace {

Error LastError() { return Error::System(WSAGetLastError()); }

SOCKET Native(SocketHandle handle) { return static_cast<SOCKET>(handle); }

Error SetNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0 ? Error{} : LastError();
}

// Makes a non-blocking IPv4 stream socket, overlapped as socket() would make
// it and not inherited by child processes, into *handle (set whenever a
// socket exists, so that its owner closes it).
Error NewSocket(SocketHandle* handle, Family family = Family::IPv4) {
    const int domain = family == Family::IPv6 ? AF_INET6 : AF_INET;
    SOCKET socket = WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        // Windows before 7 SP1 does not know the flag and refuses it: made
        // without, then kept from child processes. Should clearing the flag
        // fail, the socket still works and the request goes on.
        socket = WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (socket != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    }
    if (socket == INVALID_SOCKET) return LastError();
    *handle = static_cast<SocketHandle>(socket);
    return SetNonBlocking(socket);
}

// One round of a connect's wait. A failed connect shows in the exception
// set, not as writable. select, not WSAPoll: WSAPoll does not report a failed
// non-blocking connect on many Windows versions, and a Windows fd_set holds
// socket handles, so the 1,024-descriptor limit of POSIX select does not
// apply.
int SelectConnectRound(SOCKET socket, int timeoutMs) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, nullptr, &writable, &failed, &timeout);
}

// A connect waits in rounds of this length; between rounds the calling
// thread's window may repaint.
constexpr int kConnectRoundMs = 2000;
// Waits that a cancel signal may end look at it this often.
constexpr int kCancelRoundMs = 10;

// The outcome of a connect that went on in the background, once writable
// or failed.
Error SocketConnectOutcome(SOCKET socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return LastError();
    }
    return error != 0 ? Error::System(error) : Error{};
}

// Dispatches one pending paint message of the calling thread, and nothing
// else, so that a window on it stays responsive during a long connect. A
// thread that has no message queue is left without one.
void DispatchOnePaint() {
    if (!IsGUIThread(FALSE)) return;
    MSG message;
    // A message filter alone does not keep WM_QUIT out: PeekMessage returns
    // it whatever the range. PM_QS_PAINT looks at paint messages only.
    if (!PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT)) return;
    if (message.message == WM_QUIT) {
        // The host's loop must still see it, with its exit code.
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
    }
    DispatchMessageW(&message);
}

}  // namespace

void StartSockets() {
    // Reference counted by Windows Sockets itself, and safe from any thread;
    // it is never undone, as the library performs no socket shut-down.
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
}

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
    const ThreadStart copy = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    copy.run(copy.argument);
    return 0;
}

// Enough for getaddrinfo, a fraction of the default 1 MiB reserved, which
// counts in a 32-bit process.
constexpr SIZE_T kThreadStack = 256 * 1024;

}  // namespace

Error StartThread(void (*run)(void*), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{run, argument};
    if (start == nullptr) return Error::System(WSA_NOT_ENOUGH_MEMORY);
    HANDLE thread = CreateThread(nullptr, kThreadStack, RunThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        delete start;
        return Error::System(static_cast<int>(error));
    }
    CloseHandle(thread);
    return {};
}

void AtForkChild(void (*)()) {}

void PinModule() {
    // Pinned by the address of a function inside it; never unloaded after.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinModule), &module);
}

CancelSignal::~CancelSignal() = default;

// The waits look at the flag between rounds; nothing to create.
Error CancelSignal::Open() { return {}; }

void CancelSignal::Trigger() noexcept { m_raised.store(true, std::memory_order_release); }

void CancelSignal::Reset() noexcept { m_raised.store(false, std::memory_order_release); }

bool IsPeerGone(int e) {
    return e == WSAECONNRESET || e == WSAECONNABORTED || e == WSAESHUTDOWN || e == WSAENOTCONN || e == WSAENETRESET;
}

bool IsUnreachable(int e) {
    return e == WSAENETUNREACH || e == WSAEHOSTUNREACH || e == WSAENETDOWN || e == WSAEHOSTDOWN;
}

const char* ErrorName(int code) {
    // The Windows Sockets errors a socket or a look-up can meet; the tools
    // name errors with this table too.
    switch (code) {
        case WSAEACCES: return "WSAEACCES";
        case WSAEADDRINUSE: return "WSAEADDRINUSE";
        case WSAEADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
        case WSAEAFNOSUPPORT: return "WSAEAFNOSUPPORT";
        case WSAEALREADY: return "WSAEALREADY";
        case WSAEBADF: return "WSAEBADF";
        case WSAECONNABORTED: return "WSAECONNABORTED";
        case WSAECONNREFUSED: return "WSAECONNREFUSED";
        case WSAECONNRESET: return "WSAECONNRESET";
        case WSAEDESTADDRREQ: return "WSAEDESTADDRREQ";
        case WSAEDISCON: return "WSAEDISCON";
        case WSAEFAULT: return "WSAEFAULT";
        case WSAEHOSTDOWN: return "WSAEHOSTDOWN";
        case WSAEHOSTUNREACH: return "WSAEHOSTUNREACH";
        case WSAEINPROGRESS: return "WSAEINPROGRESS";
        case WSAEINTR: return "WSAEINTR";
        case WSAEINVAL: return "WSAEINVAL";
        case WSAEISCONN: return "WSAEISCONN";
        case WSAEMFILE: return "WSAEMFILE";
        case WSAEMSGSIZE: return "WSAEMSGSIZE";
        case WSAENETDOWN: return "WSAENETDOWN";
        case WSAENETRESET: return "WSAENETRESET";
        case WSAENETUNREACH: return "WSAENETUNREACH";
        case WSAENOBUFS: return "WSAENOBUFS";
        case WSAENOPROTOOPT: return "WSAENOPROTOOPT";
        case WSAENOTCONN: return "WSAENOTCONN";
        case WSAENOTSOCK: return "WSAENOTSOCK";
        case WSAEOPNOTSUPP: return "WSAEOPNOTSUPP";
        case WSAEPFNOSUPPORT: return "WSAEPFNOSUPPORT";
        case WSAEPROCLIM: return "WSAEPROCLIM";
        case WSAEPROTONOSUPPORT: return "WSAEPROTONOSUPPORT";
        case WSAEPROTOTYPE: return "WSAEPROTOTYPE";
        case WSAESHUTDOWN: return "WSAESHUTDOWN";
        case WSAESOCKTNOSUPPORT: return "WSAESOCKTNOSUPPORT";
        case WSAETIMEDOUT: return "WSAETIMEDOUT";
        case WSAEWOULDBLOCK: return "WSAEWOULDBLOCK";
        case WSAHOST_NOT_FOUND: return "WSAHOST_NOT_FOUND";
        case WSANOTINITIALISED: return "WSANOTINITIALISED";
        case WSANO_DATA: return "WSANO_DATA";
        case WSANO_RECOVERY: return "WSANO_RECOVERY";
        case WSASYSCALLFAILURE: return "WSASYSCALLFAILURE";
        case WSASYSNOTREADY: return "WSASYSNOTREADY";
        case WSATRY_AGAIN: return "WSATRY_AGAIN";
        case WSAVERNOTSUPPORTED: return "WSAVERNOTSUPPORTED";
        default: return "";
    }
}

LookupResult LookupServicePort(const char* name, const char* proto, std::uint16_t* port, Error* why) {
    // The entry lives in per-thread storage of Windows Sockets, so the
    // look-up is thread-safe; names match case-insensitively already.
    const servent* entry = getservbyname(name, proto);
    if (entry == nullptr) {
        // "No such name" comes as one of the name-service codes; anything
        // else (not started, no memory) is a look-up that could not be made.
        const int error = WSAGetLastError();
        if (error == WSANO_DATA || error == WSAHOST_NOT_FOUND) return LookupResult::NoEntry;
        if (why != nullptr) *why = Error::System(error);
        return LookupResult::Failed;
    }
    *port = ntohs(static_cast<u_short>(entry->s_port));
    return LookupResult::Found;
}

CStreamSocket::~CStreamSocket() { Close(); }

Error CStreamSocket::Create(Family family, bool) {
    Close();
    m_family = family;
    return NewSocket(&m_handle, family);
}

Error CStreamSocket::BindAny() {
    // Bound without it, the port is chosen before the destination is known,
    // so sustained requests to one service can run out of ports. With it
    // the port is picked by the connect; a system without it refuses the
    // option and the bind works as before.
    const DWORD on = 1;
    setsockopt(Native(m_handle), SOL_SOCKET, SO_REUSE_UNICASTPORT, reinterpret_cast<const char*>(&on), sizeof on);
    Endpoint any;  // any address, any port
    any.family = m_family;
    const sockets::SocketAddressStorage local = sockets::SocketAddress(any);
    if (bind(Native(m_handle), local.Address(), local.length) != 0) return LastError();
    return {};
}

WaitResult WaitConnectDispatchingPaint(SocketHandle handle, Clock::time_point deadline) {
    for (;;) {
        int ms = RemainingMs(deadline, Clock::now());
        if (ms == 0) return {WaitStatus::TimedOut, {}};
        if (ms < 0 || ms > kConnectRoundMs) ms = kConnectRoundMs;
        const int rc = SelectConnectRound(Native(handle), ms);
        if (rc > 0) return {WaitStatus::Ready, {}};  // connected, or failed: SO_ERROR tells
        if (rc == 0) {
            DispatchOnePaint();
        } else if (WSAGetLastError() != WSAEINTR) {
            return {WaitStatus::Failed, LastError()};
        }
    }
}

Error CStreamSocket::StartConnect(const Endpoint& remote) {
    const sockets::SocketAddressStorage address = sockets::SocketAddress(remote);
    if (connect(Native(m_handle), address.Address(), address.length) == 0) return {};
    if (WSAGetLastError() == WSAEWOULDBLOCK) return Error::Of(ErrorKind::WouldBlock);
    return LastError();
}

Error CStreamSocket::ConnectOutcome() const { return SocketConnectOutcome(Native(m_handle)); }

EventSet::~EventSet() = default;

Error EventSet::Open() { return {}; }

Error EventSet::Watch(SocketHandle handle, bool forWrite, void* tag) {
    if (m_watched.size() >= FD_SETSIZE) return Error::System(WSAENOBUFS);
    m_watched.push_back(Watched{handle, forWrite, tag});
    return {};
}

Error EventSet::Change(SocketHandle handle, bool forWrite, void* tag) {
    for (Watched& watched : m_watched) {
        if (watched.handle == handle) {
            watched.forWrite = forWrite;
            watched.tag = tag;
            return {};
        }
    }
    return Error::System(WSAENOTSOCK);
}

Error EventSet::WatchBoth(SocketHandle, void*) { return Error::System(WSAEOPNOTSUPP); }

void EventSet::Forget(SocketHandle handle) {
    for (std::size_t i = 0; i < m_watched.size(); ++i) {
        if (m_watched[i].handle == handle) {
            m_watched[i] = m_watched.back();
            m_watched.pop_back();
            return;
        }
    }
}

int EventSet::Collect(Ready* ready, int max, int timeoutMs, Error* error) {
    // A closed socket does not leave this set by its close (as it leaves an
    // epoll set): its owner forgets it (kForgetsOnClose), or select would
    // fail with WSAENOTSOCK.
    if (m_watched.empty()) {
        if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const Watched& watched : m_watched) {
        if (watched.forWrite) {
            FD_SET(Native(watched.handle), &writable);
            FD_SET(Native(watched.handle), &failed);  // a failed connect shows here
        } else {
            FD_SET(Native(watched.handle), &readable);
        }
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int rc = select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &timeout);
    if (rc < 0) {
        if (WSAGetLastError() == WSAEINTR) return 0;
        if (error != nullptr) *error = LastError();
        return -1;
    }
    int count = 0;
    for (const Watched& watched : m_watched) {
        if (count == max) break;
        const SOCKET socket = Native(watched.handle);
        const bool isWritable = watched.forWrite && FD_ISSET(socket, &writable);
        const bool isFailed = watched.forWrite && FD_ISSET(socket, &failed);
        const bool isReadable = !watched.forWrite && FD_ISSET(socket, &readable);
        if (isWritable || isFailed || isReadable) ready[count++] = Ready{watched.tag, isReadable, isWritable, isFailed};
    }
    return count;
}

WaitResult WaitHandle(SocketHandle handle, bool forWrite, Clock::time_point deadline, const CancelSignal* cancel) {
    if (cancel == nullptr) return WaitEither(handle, forWrite, kInvalidSocket, deadline);
    // Windows Sockets cannot wait on the signal itself: short rounds.
    for (;;) {
        if (cancel->Triggered()) return {WaitStatus::Woken, {}};
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return {WaitStatus::TimedOut, {}};
        const Clock::time_point round = Earlier(deadline, now + std::chrono::milliseconds(kCancelRoundMs));
        const WaitResult result = WaitEither(handle, forWrite, kInvalidSocket, round);
        if (result.status != WaitStatus::TimedOut) return result;
    }
}

IoResult CStreamSocket::Send(const std::uint8_t* data, std::size_t size) {
    // Windows raises no signal for a closed peer; send takes an int count.
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        const int sent = send(Native(m_handle), reinterpret_cast<const char*>(data), chunk, 0);
        if (sent != SOCKET_ERROR) return {static_cast<std::size_t>(sent), {}};
        const int error = WSAGetLastError();
        if (error != WSAEINTR) return {0, IoError(error)};
    }
}

IoResult CStreamSocket::Receive(std::uint8_t* data, std::size_t size) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        const int received = recv(Native(m_handle), reinterpret_cast<char*>(data), chunk, 0);
        if (received != SOCKET_ERROR) return {static_cast<std::size_t>(received), {}};
        const int error = WSAGetLastError();
        if (error != WSAEINTR) return {0, IoError(error)};
    }
}

void CStreamSocket::Close() {
    if (m_handle == kInvalidSocket) return;
    // Never retried: the handle is released whatever closesocket reports.
    closesocket(Native(m_handle));
    m_handle = kInvalidSocket;
}

}  // namespace plat

namespace plat {

Error sockets::LastSocketError() { return plat::LastError(); }

// Windows shows zones by their interface index ("fe80::1%1").
std::string sockets::ZoneText(std::uint32_t scope) { return std::to_string(scope); }

Error IoError(int nativeError) {
    if (nativeError == WSAEWOULDBLOCK) return Error::Of(ErrorKind::WouldBlock);
    return Error::System(nativeError);
}

// The resolver's codes are Windows Sockets codes here.
std::string ResolverErrorText(int code) { return ErrorText(code); }

std::string ErrorText(int code) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return (reason.empty() ? "error" : reason) + " (" + std::to_string(code) + ")";
}

WaitResult WaitEither(SocketHandle socket, bool forWrite, SocketHandle wake, Clock::time_point deadline) {
    for (;;) {
        const int ms = RemainingMs(deadline, Clock::now());
        if (socket == kInvalidSocket && wake == kInvalidSocket) {
            // select refuses empty sets: a plain pause.
            if (ms > 0) Sleep(static_cast<DWORD>(ms));  // none: nothing could ever end it
            return {WaitStatus::TimedOut, {}};
        }
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        // Only what the caller waits for, and for a write the exception set,
        // where a connect that failed shows (it never becomes writable); not
        // for a read: the set would also report urgent data, which no read
        // here takes, and the wait would spin.
        if (socket != kInvalidSocket) FD_SET(Native(socket), forWrite ? &writable : &readable);
        if (socket != kInvalidSocket && forWrite) FD_SET(Native(socket), &failed);
        if (wake != kInvalidSocket) FD_SET(Native(wake), &readable);
        timeval timeout{ms / 1000, (ms % 1000) * 1000};
        const int rc = select(0, &readable, &writable, &failed, ms < 0 ? nullptr : &timeout);
        if (rc > 0) {
            return {wake != kInvalidSocket && FD_ISSET(Native(wake), &readable) ? WaitStatus::Woken : WaitStatus::Ready,
                    {}};
        }
        if (rc == 0) return {WaitStatus::TimedOut, {}};
        // An interrupted wait is resumed with the time left.
        if (WSAGetLastError() != WSAEINTR) return {WaitStatus::Failed, LastError()};
    }
}

}  // namespace plat
