// SPDX-License-Identifier: MIT
// POSIX back end of the platform layer.
#include "rovuzozivoze/platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <pthread.h>
#include <csignal>
#include <new>
#include <sys/socket.h>
#include <unistd.h>
#include <system_error>
#include <vector>

#include "rovuzozivoze/deadline.h"
#include "rovuzozivoze/platform_sockets.h"

namespace plat {

const int kErrAddrInUse = EADDRINUSE;
const int kErrTimedOut = ETIMEDOUT;
const int kErrConnRefused = ECONNREFUSED;
const int kErrHostUnreach = EHOSTUNREACH;
const int kErrInvalid = EINVAL;
const int kErrNoMemory = ENOMEM;

// A failed call that left errno at 0 must still read as a failure.
Error Error::System(int code) { return {ErrorKind::System, code != 0 ? code : EIO}; }

namespace {

Error LastError() { return Error::System(errno); }

int Fd(SocketHandle handle) { return static_cast<int>(handle); }

Error SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return LastError();
    return {};
}

// One services look-up with getservbyname_r, growing its scratch buffer on
// ERANGE. glibc reports a missing entry as 0 with no result and a missing
// database as ENOENT; any other error is a look-up that could not be made.
LookupResult LookupOnce(const char* name, const char* proto, std::uint16_t* port, Error* why) {
    char stackBuffer[1024];
    std::vector<char> heapBuffer;
    char* buffer = stackBuffer;
    std::size_t size = sizeof stackBuffer;
    for (;;) {
        servent entry{};
        servent* result = nullptr;
        const int rc = getservbyname_r(name, proto, &entry, buffer, size, &result);
        if (rc == ERANGE && size < (1u << 20)) {
            size *= 2;
            heapBuffer.resize(size);
            buffer = heapBuffer.data();
            continue;
        }
        if (rc == ENOENT || (rc == 0 && result == nullptr)) return LookupResult::NoEntry;
        if (rc != 0 || result == nullptr) {
            if (why != nullptr) *why = Error::System(rc);
            return LookupResult::Failed;
        }
        *port = ntohs(static_cast<std::uint16_t>(result->s_port));
        return LookupResult::Found;
    }
}

}  // namespace

Error sockets::LastSocketError() { return LastError(); }

std::string sockets::ZoneText(std::uint32_t scope) {
    char name[IF_NAMESIZE] = "";
    if (if_indextoname(scope, name) != nullptr) return name;
    return std::to_string(scope);
}

bool IsPeerGone(int e) {
    return e == ECONNRESET || e == ECONNABORTED || e == EPIPE || e == ENOTCONN || e == ENETRESET;
}

bool IsUnreachable(int e) {
    return e == ENETUNREACH || e == EHOSTUNREACH || e == ENETDOWN || e == EHOSTDOWN;
}

const char* ErrorName(int code) {
    // The errors a socket, a look-up or a descriptor can meet; others are
    // described by ErrorText alone. The tools name errors with this table too.
    switch (code) {
        case EACCES: return "EACCES";
        case EADDRINUSE: return "EADDRINUSE";
        case EADDRNOTAVAIL: return "EADDRNOTAVAIL";
        case EAFNOSUPPORT: return "EAFNOSUPPORT";
        case EAGAIN: return "EAGAIN";
        case EALREADY: return "EALREADY";
        case EBADF: return "EBADF";
        case ECONNABORTED: return "ECONNABORTED";
        case ECONNREFUSED: return "ECONNREFUSED";
        case ECONNRESET: return "ECONNRESET";
        case EDESTADDRREQ: return "EDESTADDRREQ";
        case EFAULT: return "EFAULT";
        case EHOSTDOWN: return "EHOSTDOWN";
        case EHOSTUNREACH: return "EHOSTUNREACH";
        case EINPROGRESS: return "EINPROGRESS";
        case EINTR: return "EINTR";
        case EINVAL: return "EINVAL";
        case EIO: return "EIO";
        case EISCONN: return "EISCONN";
        case EMFILE: return "EMFILE";
        case EMSGSIZE: return "EMSGSIZE";
        case ENETDOWN: return "ENETDOWN";
        case ENETRESET: return "ENETRESET";
        case ENETUNREACH: return "ENETUNREACH";
        case ENFILE: return "ENFILE";
        case ENOBUFS: return "ENOBUFS";
        case ENOENT: return "ENOENT";
        case ENOMEM: return "ENOMEM";
        case ENOPROTOOPT: return "ENOPROTOOPT";
        case ENOSPC: return "ENOSPC";
        case ENOSYS: return "ENOSYS";
        case ENOTCONN: return "ENOTCONN";
        case ENOTSOCK: return "ENOTSOCK";
        case EOPNOTSUPP: return "EOPNOTSUPP";
        case EPERM: return "EPERM";
        case EPIPE: return "EPIPE";
        case EPROTONOSUPPORT: return "EPROTONOSUPPORT";
        case EPROTOTYPE: return "EPROTOTYPE";
        case ESHUTDOWN: return "ESHUTDOWN";
        case ETIMEDOUT: return "ETIMEDOUT";
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK: return "EWOULDBLOCK";
#endif
        default: return "";
    }
}

std::string ErrorText(int code) { return std::generic_category().message(code); }

// gai_strerror gives static texts (glibc, musl): safe from any thread.
std::string ResolverErrorText(int code) { return gai_strerror(code); }

Error IoError(int nativeError) {
    // Both names of "would block" may be distinct values on some systems.
    if (nativeError == EAGAIN || nativeError == EWOULDBLOCK) return Error::Of(ErrorKind::WouldBlock);
    return Error::System(nativeError);
}

void StartSockets() {}

// The library is linked with -z nodelete.
void PinModule() {}

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

void* RunThread(void* start) {
    const ThreadStart copy = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    copy.run(copy.argument);
    return nullptr;
}

// Enough for getaddrinfo with the NSS modules it may load, a fraction of
// the default 8 MiB.
constexpr std::size_t kThreadStack = 256 * 1024;

}  // namespace

Error StartThread(void (*run)(void*), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{run, argument};
    if (start == nullptr) return Error::System(ENOMEM);
    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    if (rc == 0) {
        pthread_attr_setstacksize(&attributes, kThreadStack);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        // Signals are the host's: a thread of the library takes none of them.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        pthread_t thread;
        rc = pthread_create(&thread, &attributes, RunThread, start);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pthread_attr_destroy(&attributes);
    }
    if (rc != 0) {
        delete start;
        return Error::System(rc);
    }
    return {};
}

void AtForkChild(void (*child)()) { pthread_atfork(nullptr, nullptr, child); }

LookupResult LookupServicePort(const char* name, const char* proto, std::uint16_t* port, Error* why) {
    const LookupResult exact = LookupOnce(name, proto, port, why);
    if (exact != LookupResult::NoEntry) return exact;
    // Windows matches service names case-insensitively and glibc does not:
    // accept an entry written in lower case too.
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower != name ? LookupOnce(lower.c_str(), proto, port, why) : LookupResult::NoEntry;
}

CStreamSocket::~CStreamSocket() { Close(); }

Error CStreamSocket::Create(Family family, bool nonBlocking) {
    Close();
    // Blocking unless asked, so that the connect without a limit ends within
    // its one call, without a readiness wait and an SO_ERROR query after it;
    // sends and receives never block all the same (MSG_DONTWAIT).
    const int fd = socket(family == Family::IPv6 ? AF_INET6 : AF_INET,
                          SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), IPPROTO_TCP);
    if (fd < 0) return LastError();
    m_handle = fd;
    m_family = family;
    m_nonBlocking = nonBlocking;
    return {};
}

Error CStreamSocket::BindAny() {
#ifdef IP_BIND_ADDRESS_NO_PORT
    // Bound without it, the port is chosen before the destination is known,
    // so ports still in TIME_WAIT cannot serve again and sustained requests
    // to one service run out of them. With it the port is picked by the
    // connect. A kernel without the option refuses it; the bind works anyway.
    const int on = 1;
    setsockopt(Fd(m_handle), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
#endif
    Endpoint any;  // any address, any port
    any.family = m_family;
    const sockets::SocketAddressStorage local = sockets::SocketAddress(any);
    if (bind(Fd(m_handle), local.Address(), local.length) != 0) return LastError();
    return {};
}

namespace {

// The outcome of a connect that went on in the background, once writable.
Error SocketConnectOutcome(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return LastError();
    return error != 0 ? Error::System(error) : Error{};
}

}  // namespace

Error CStreamSocket::StartConnect(const Endpoint& remote) {
    if (!m_nonBlocking) {
        const Error failed = SetNonBlocking(Fd(m_handle));
        if (failed.Failed()) return failed;
        m_nonBlocking = true;
    }
    const sockets::SocketAddressStorage address = sockets::SocketAddress(remote);
    if (connect(Fd(m_handle), address.Address(), address.length) == 0) return {};
    // EINTR: the connect goes on in the background, exactly as EINPROGRESS.
    if (errno == EINPROGRESS || errno == EINTR) return Error::Of(ErrorKind::WouldBlock);
    return LastError();
}

Error CStreamSocket::ConnectOutcome() const { return SocketConnectOutcome(Fd(m_handle)); }

WaitResult WaitHandle(SocketHandle handle, bool forWrite, Clock::time_point deadline, const CancelSignal* cancel) {
    return WaitEither(handle, forWrite, cancel != nullptr ? cancel->WakeHandle() : kInvalidSocket, deadline);
}

WaitResult WaitConnectDispatchingPaint(SocketHandle handle, Clock::time_point deadline) {
    return WaitEither(handle, true, kInvalidSocket, deadline);
}

EventSet::~EventSet() {
    if (m_handle != kInvalidSocket) ::close(Fd(m_handle));  // never retried
}

Error EventSet::Open() {
    const int fd = epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) return LastError();
    m_handle = fd;
    return {};
}

namespace {

Error Control(int set, int operation, SocketHandle handle, bool forWrite, void* tag) {
    epoll_event event{};
    event.events = forWrite ? EPOLLOUT : EPOLLIN;
    event.data.ptr = tag;
    if (epoll_ctl(set, operation, Fd(handle), &event) != 0) return Error::System(errno);
    return {};
}

}  // namespace

Error EventSet::Watch(SocketHandle handle, bool forWrite, void* tag) {
    return Control(Fd(m_handle), EPOLL_CTL_ADD, handle, forWrite, tag);
}

Error EventSet::Change(SocketHandle handle, bool forWrite, void* tag) {
    return Control(Fd(m_handle), EPOLL_CTL_MOD, handle, forWrite, tag);
}

Error EventSet::WatchBoth(SocketHandle handle, void* tag) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLET;
    event.data.ptr = tag;
    if (epoll_ctl(Fd(m_handle), EPOLL_CTL_ADD, Fd(handle), &event) != 0) return Error::System(errno);
    return {};
}

void EventSet::Forget(SocketHandle handle) {
    epoll_event ignored{};
    epoll_ctl(Fd(m_handle), EPOLL_CTL_DEL, Fd(handle), &ignored);
}

int EventSet::Collect(Ready* ready, int max, int timeoutMs, Error* error) {
    constexpr int kBatch = 256;
    epoll_event events[kBatch];
    const int wanted = max < kBatch ? max : kBatch;
    for (;;) {
        const int count = epoll_wait(Fd(m_handle), events, wanted, timeoutMs);
        if (count >= 0) {
            for (int i = 0; i < count; ++i) {
                const std::uint32_t seen = events[i].events;
                ready[i] = Ready{events[i].data.ptr, (seen & EPOLLIN) != 0, (seen & EPOLLOUT) != 0,
                                 (seen & (EPOLLERR | EPOLLHUP)) != 0};
            }
            return count;
        }
        // Interrupted: the caller asks again with the time it has left.
        if (errno == EINTR) return 0;
        if (error != nullptr) *error = LastError();
        return -1;
    }
}

WaitResult WaitEither(SocketHandle socket, bool forWrite, SocketHandle wake, Clock::time_point deadline) {
    if (socket == kInvalidSocket && wake == kInvalidSocket && deadline != Clock::time_point::max()) {
        // A plain pause: to the deadline itself, which a poll's whole
        // milliseconds would overshoot.
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        const timespec until{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        return {WaitStatus::TimedOut, {}};
    }
    // poll skips entries whose descriptor is -1.
    pollfd entries[2] = {{Fd(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {Fd(wake), POLLIN, 0}};
    for (;;) {
        const int rc = poll(entries, 2, RemainingMs(deadline, Clock::now()));
        // POLLERR/POLLHUP count as ready: the next call reports them.
        if (rc > 0) return {entries[1].revents != 0 ? WaitStatus::Woken : WaitStatus::Ready, {}};
        if (rc == 0) return {WaitStatus::TimedOut, {}};
        if (errno != EINTR) return {WaitStatus::Failed, LastError()};
    }
}

CancelSignal::~CancelSignal() {
    // close is a cancellation point; a cancel acted upon inside this
    // (noexcept) destructor would end the process.
    const NoThreadCancellation hold;
    if (m_read != kInvalidSocket) ::close(Fd(m_read));  // never retried
    if (m_write != kInvalidSocket) ::close(Fd(m_write));
}

namespace {

// Whether the calling process is the one that opened the signal. The pipe
// records its maker as its owner (F_SETOWN; without O_ASYNC that sends no
// signal), which a fork() child shares and cannot mistake for itself, and
// which keeps the signal's layout, part of the described binary interface
// of the token, as it was.
bool OwnedHere(int fd) { return fcntl(fd, F_GETOWN) == getpid(); }

}  // namespace

Error CancelSignal::Open() {
    int ends[2];
    // Non-blocking at both ends: a trigger never blocks on a full pipe, and
    // a reset drains without waiting.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return LastError();
    m_read = ends[0];
    m_write = ends[1];
    if (fcntl(ends[1], F_SETOWN, getpid()) != 0) return LastError();  // the destructor closes both
    return {};
}

// The pipe is written before the flag is raised, and a reset lowers the
// flag before it drains: whatever the order of a trigger and a reset that
// race, a flag that ends lowered has an empty pipe (a wait on it does not
// wake at once). A flag that ends raised may have had its byte drained;
// every call looks at the flag before it waits, and ends at once.
//
// After fork() the child shares the pipe with its parent: in the child
// both do nothing, so a child cannot cancel its parent's calls nor clear
// its parent's token.
//
// Neither may be left by a cancelled thread's unwind (both are noexcept,
// and write and read are cancellation points): cancellation is held back
// for their length. glibc's pthread_setcancelstate only changes the
// calling thread's own state word, which a signal handler may do.
void CancelSignal::Trigger() noexcept {
    const int saved = errno;  // a signal handler must leave errno as it was
    if (OwnedHere(Fd(m_write))) {
        const NoThreadCancellation hold;
        const char byte = 1;
        // One byte keeps the read end readable; a full pipe already is.
        while (write(Fd(m_write), &byte, 1) < 0 && errno == EINTR) {
        }
        m_raised.store(true, std::memory_order_seq_cst);
    }
    errno = saved;
}

void CancelSignal::Reset() noexcept {
    if (!OwnedHere(Fd(m_write))) return;
    const NoThreadCancellation hold;
    m_raised.store(false, std::memory_order_seq_cst);
    char bytes[64];
    while (read(Fd(m_read), bytes, sizeof bytes) > 0) {
    }
}

IoResult CStreamSocket::Send(const std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = send(Fd(m_handle), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return {static_cast<std::size_t>(sent), {}};
        if (errno != EINTR) return {0, IoError(errno)};
    }
}

IoResult CStreamSocket::Receive(std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t received = recv(Fd(m_handle), data, size, MSG_DONTWAIT);
        if (received >= 0) return {static_cast<std::size_t>(received), {}};
        if (errno != EINTR) return {0, IoError(errno)};
    }
}

void CStreamSocket::Close() {
    if (m_handle == kInvalidSocket) return;
    // Not a cancellation point here: a cancel acted upon inside close could
    // leave it unknown whether the descriptor is gone, and this runs in
    // destructors (noexcept).
    const NoThreadCancellation hold;
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    ::close(Fd(m_handle));
    m_handle = kInvalidSocket;
}

}  // namespace plat
