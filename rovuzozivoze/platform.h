/* SPDX-License-Identifier: MIT */
// The platform layer: every operating-system call the library makes goes
// through here, so another platform replaces only the file that implements it
// (platform_posix.cpp, platform_win32.cpp; platform_resolve.cpp and
// platform_sockets.cpp serve both).
// Failures are returned as one Error value (a kind, and the system's or the
// resolver's number); nothing in this layer logs or raises a signal. Its own failures never throw, but the texts and
// buffers it allocates can (std::bad_alloc), which the exported functions
// catch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rovuzozivoze/deadline.h"

namespace plat {

class CancelSignal;

// System error numbers (errno, or Windows Sockets codes) of the meanings the
// library needs to recognise.
extern const int kErrAddrInUse;
extern const int kErrTimedOut;
extern const int kErrConnRefused;
extern const int kErrHostUnreach;
extern const int kErrInvalid;
extern const int kErrNoMemory;

// What went wrong, as one value from this layer up: a kind, and for System
// and Resolver the number their source gave. No kind borrows a number from
// the system's range to mean something else.
enum class ErrorKind : std::uint8_t {
    None,        // no failure
    System,      // a call of the system failed: `code` is errno or the Windows Sockets code
    Resolver,    // the resolver found no address: `code` is its own (EAI_NONAME...)
    Closed,      // the peer closed the connection (a receive of 0 bytes, a send that passed none)
    TimedOut,    // the caller's own limit ran out (a system time-out is System with kErrTimedOut)
    Cancelled,   // the cancel signal was raised
    WouldBlock,  // a call that does not wait found nothing to do yet
};
struct Error {
    ErrorKind kind = ErrorKind::None;
    int code = 0;

    // A failed system call always carries a number, even when the system
    // left none.
    static Error System(int code);
    static Error Resolver(int code) { return {ErrorKind::Resolver, code}; }
    static constexpr Error Of(ErrorKind kind) { return {kind, 0}; }
    bool Failed() const { return kind != ErrorKind::None; }
    bool Is(ErrorKind k) const { return kind == k; }
    // A System error of number `e`.
    bool IsSystem(int e) const { return kind == ErrorKind::System && code == e; }
    friend bool operator==(const Error&, const Error&) = default;
};

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

struct Ipv4Address {
    std::uint8_t octets[4] = {0, 0, 0, 0};
};

enum class Family { IPv4, IPv6 };
// Which families a resolution may give.
enum class FamilyFilter { Any, IPv4Only, IPv6Only };

// One address and port to connect to, of either family.
struct Endpoint {
    Family family = Family::IPv4;
    std::uint8_t bytes[16] = {};  // 4 used for IPv4, in network order
    std::uint16_t port = 0;       // host byte order
    std::uint32_t scope = 0;      // IPv6 zone (interface index) of a link-local address; 0: none

    static Endpoint FromIpv4(const Ipv4Address& address, std::uint16_t port);
    // "127.0.0.1:47001", "[::1]:47001", "[fe80::1%lo]:47001".
    std::string Text() const;
};

// What one readiness wait saw.
enum class WaitStatus {
    Ready,     // the socket is ready (a failure counts: the next call reports it)
    Woken,     // the wake handle (or the cancel signal) became readable
    TimedOut,  // the deadline passed
    Failed,    // the wait itself failed: see WaitResult::error
};
struct WaitResult {
    WaitStatus status = WaitStatus::TimedOut;
    Error error;  // when Failed
};

// What a send or receive that does not wait did: bytes passed, or why none.
// A receive of 0 bytes without an error is the peer's close.
struct IoResult {
    std::size_t bytes = 0;
    Error error;
};

// A flag that any thread, or a POSIX signal handler, may raise to end the
// waits that watch it. On POSIX it owns a non-blocking pipe whose read end
// is readable while raised, so a poll wakes at once; on Windows the waits
// look at the flag between short rounds. It belongs to the process that
// opened it: after fork() the child must open its own.
class CancelSignal {
public:
    CancelSignal() = default;
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Creates what the signal needs.
    Error Open();
    // Raises the flag and wakes every wait on it. Async-signal-safe.
    void Trigger() noexcept;
    // Lowers the flag and empties the pipe; only while no wait watches it.
    // A Trigger racing it leaves the signal either raised or lowered, never
    // lowered with waits that wake at once. POSIX: both do nothing in a
    // process other than the one that opened the signal (a fork() child).
    void Reset() noexcept;
    bool Triggered() const noexcept { return m_raised.load(std::memory_order_acquire); }
    // Readable while raised (POSIX); kInvalidSocket where waits poll the flag.
    SocketHandle WakeHandle() const noexcept { return m_read; }

private:
    std::atomic<bool> m_raised{false};
    SocketHandle m_read = kInvalidSocket;
    SocketHandle m_write = kInvalidSocket;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal is raised from signal handlers");

// The symbolic name of a system error number ("ECONNREFUSED",
// "WSAECONNREFUSED"), or "" when the layer has none for it.
const char* ErrorName(int code);

// Whether a system error says the peer is gone (reset, aborted, broken
// pipe, not connected), or that no route leads to the host.
bool IsPeerGone(int code);
bool IsUnreachable(int code);

// The system's description of an error number, with the number where the
// text alone would not say it; for messages to people only.
std::string ErrorText(int code);
// The resolver's description of one of its own codes; for people only.
std::string ResolverErrorText(int code);

// The error of a failed send or receive from its native error number:
// every native spelling of "would block" is WouldBlock.
Error IoError(int nativeError);

// Starts the socket interface for the process (Windows Sockets keeps one
// start-up count per process, valid on every thread). Needs nothing on
// POSIX; safe to call any number of times, from any thread.
void StartSockets();


// For as long as it lives, the calling thread's POSIX cancellation
// (pthread_cancel) is held back; a request that comes meanwhile is acted
// upon at the thread's next cancellation point after. For destructors and
// noexcept functions that close or pause (close, poll and nanosleep are
// cancellation points): a forced unwind out of one ends the process. Does
// nothing on Windows.
class NoThreadCancellation {
public:
    NoThreadCancellation() noexcept;
    ~NoThreadCancellation();
    NoThreadCancellation(const NoThreadCancellation&) = delete;
    NoThreadCancellation& operator=(const NoThreadCancellation&) = delete;

private:
    [[maybe_unused]] int m_previous = 0;  // unused on Windows
};

// Keeps this module loaded for the rest of the process (a thread of its own
// may still run its code after the caller has gone). Safe to call often.
void PinModule();
// Starts a detached thread with a small stack running `run(argument)`;
// nothing may escape `run`. The error when no thread could be made.
Error StartThread(void (*run)(void*), void* argument);
// Runs `child` in a child process after fork() (POSIX; never on Windows).
void AtForkChild(void (*child)());

// A dotted IPv4 address is parsed as it stands; any other text is resolved
// as a host name (IPv4 only, first address of the answer).
Error ResolveIPv4(const std::string& host, Ipv4Address* out);

// Every address `host` (a literal of either family, "[::1]" and zones such
// as "fe80::1%lo" included, or a name) resolves to that `filter` allows, in
// the resolver's order, with `port`; the caller's vector is replaced. A name
// without such an address is a Resolver error.
Error ResolveAll(const std::string& host, FamilyFilter filter, std::uint16_t port, std::vector<Endpoint>* out);
// Whether `host` is an address literal as ResolveAll takes it (resolving it
// needs no look-up).
bool IsAddressLiteral(const std::string& host);

enum class LookupResult { Found, NoEntry, Failed };

// Looks `name`/`proto` up in the services database (thread-safe). Found
// gives the port in host byte order; NoEntry means the database has no such
// entry (or does not exist); Failed means the look-up could not be made
// (e.g. no descriptor or memory to read the database), which says nothing
// about the entry, and `why` (may be null) gets the reason.
LookupResult LookupServicePort(const char* name, const char* proto, std::uint16_t* port, Error* why = nullptr);

// Sole owner of one stream socket. Nothing it does blocks: its owner waits
// for it (WaitHandle and the like) as it needs. Destruction closes it.
class CStreamSocket {
public:
    CStreamSocket() = default;
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // Creates the socket of `family` (close-on-exec); `nonBlocking` for one
    // that is only ever connected with StartConnect (saves the calls that
    // would make it so).
    Error Create(Family family = Family::IPv4, bool nonBlocking = false);
    // Binds to any local address of the socket's family and an ephemeral
    // port.
    Error BindAny();
    // Starts a connect without waiting (the socket is made non-blocking):
    // None when connected at once, WouldBlock while it goes on in the
    // background (ConnectOutcome tells once the socket is writable), or the
    // error.
    Error StartConnect(const Endpoint& remote);
    // How a connect started by StartConnect ended, once writable.
    Error ConnectOutcome() const;
    // Passes up to `size` bytes to the platform without waiting and without
    // SIGPIPE (WouldBlock: none fit).
    IoResult Send(const std::uint8_t* data, std::size_t size);
    // Receives up to `size` bytes without waiting; 0 bytes and no error when
    // the peer closed (WouldBlock: nothing there yet).
    IoResult Receive(std::uint8_t* data, std::size_t size);
    // Releases the handle (once; never retried). No-op when not open.
    void Close();
    bool IsOpen() const { return m_handle != kInvalidSocket; }
    SocketHandle Handle() const { return m_handle; }

private:
    SocketHandle m_handle = kInvalidSocket;
    Family m_family = Family::IPv4;
    bool m_nonBlocking = false;
};

// Waits until `handle` is readable (writable when `forWrite`; kInvalidSocket:
// a pause), until `deadline`, or until `cancel` (may be null) is raised,
// which is Woken. Dispatches no messages.
WaitResult WaitHandle(SocketHandle handle, bool forWrite, Clock::time_point deadline, const CancelSignal* cancel);
// The classic functions' wait for a connect, until `deadline` (max: no limit
// of its own): on Windows in rounds of 2 s, after each of which a thread
// with a message queue has one pending paint message dispatched, so its
// windows repaint; elsewhere WaitHandle's.
WaitResult WaitConnectDispatchingPaint(SocketHandle handle, Clock::time_point deadline);

// A set of handles watched at once, for a loop that holds many requests:
// epoll on Linux, select over the set on Windows. Each handle is watched for
// one direction and reports the tag it was given; where the set is
// edge-triggered (kWatchesBoth), a socket may be watched for both at once
// (WatchBoth) and the caller tells the directions apart by what Collect
// reports. A handle must be forgotten before it is closed, or (POSIX)
// closing it forgets it.
class EventSet {
public:
    struct Ready {
        void* tag;
        bool readable;
        bool writable;
        bool failed;  // an error or hang-up is pending on the handle
    };
    // Whether closing a handle takes it out of the set (epoll does; a
    // Windows set must be told with Forget).
#ifdef _WIN32
    static constexpr bool kWatchesBoth = false;
    static constexpr bool kForgetsOnClose = false;
#else
    static constexpr bool kWatchesBoth = true;
    static constexpr bool kForgetsOnClose = true;
#endif

    EventSet() = default;
    ~EventSet();
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;

    Error Open();
    Error Watch(SocketHandle handle, bool forWrite, void* tag);
    Error Change(SocketHandle handle, bool forWrite, void* tag);
    // Edge-triggered, for both directions (only where kWatchesBoth).
    Error WatchBoth(SocketHandle handle, void* tag);
    void Forget(SocketHandle handle);
    // Up to `max` handles ready, waiting up to `timeoutMs` (0: not at all,
    // -1: until one is); the count, or -1 when the wait failed (`error`,
    // when given, says why).
    int Collect(Ready* ready, int max, int timeoutMs, Error* error = nullptr);
    // Readable whenever a watched handle is ready (POSIX: the epoll
    // descriptor); kInvalidSocket where no such handle exists.
    SocketHandle Handle() const { return m_handle; }

private:
    SocketHandle m_handle = kInvalidSocket;
#ifdef _WIN32
    struct Watched {
        SocketHandle handle;
        bool forWrite;
        void* tag;
    };
    std::vector<Watched> m_watched;
#endif
};

// Waits until `socket` is readable (writable when `forWrite`) or `wake` is
// readable, until `deadline` (Clock::time_point::max(): no limit), resumed
// after signals with the time left. Either handle may be kInvalidSocket
// (both: a plain pause). `wake` is any descriptor on POSIX, a socket on
// Windows.
// Woken: `wake` is readable, TimedOut: the deadline passed.
WaitResult WaitEither(SocketHandle socket, bool forWrite, SocketHandle wake, Clock::time_point deadline);

}  // namespace plat
