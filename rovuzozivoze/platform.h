/* SPDX-License-Identifier: MIT */
// The platform layer: every operating-system call the library makes goes
// through here, so another platform replaces only the file that implements it
// (platform_posix.cpp, platform_win32.cpp; platform_resolve.cpp and
// platform_sockets.cpp serve both).
// Failures are returned as negated native error codes; nothing in this layer
// logs or raises a signal. Its own failures never throw, but the texts and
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

// Native error codes of the meanings the library needs to recognise.
extern const int kErrAddrInUse;
extern const int kErrTimedOut;
extern const int kErrConnRefused;
extern const int kErrHostUnreach;
extern const int kErrInvalid;     // also: a host name that does not resolve
extern const int kErrWouldBlock;  // a non-blocking call that would have waited
// Not a platform code: a connect ended by a CancelSignal. Negative values
// are negated platform errors, so this is a positive value no platform uses.
inline constexpr int kErrCancelled = 0x7ffffff0;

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

    static Endpoint FromIpv4(const Ipv4Address& address, std::uint16_t port);
    // "127.0.0.1:47001", "[::1]:47001".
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
    int error = 0;  // the negated platform error when Failed
};

// A flag that any thread, or a POSIX signal handler, may raise to end the
// waits that watch it. On POSIX it owns a non-blocking pipe whose read end
// is readable while raised, so a poll wakes at once; on Windows the waits
// look at the flag between short rounds.
class CancelSignal {
public:
    CancelSignal() = default;
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Creates what the signal needs. 0 or a negated error.
    int Open();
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

// The symbolic name of a negated native error code ("ECONNREFUSED",
// "WSAECONNREFUSED"), or "" when the layer has none for it.
const char* ErrorName(int negatedCode);

// Whether a negated native error says the peer is gone (reset, aborted,
// broken pipe, not connected), or that no route leads to the host.
bool IsPeerGone(int negatedCode);
bool IsUnreachable(int negatedCode);

// The system's description of a negated native error code, with its number
// where the text alone would not say it; for messages to people only.
std::string ErrorText(int negatedCode);

// The code Send and Receive give for the native error of a failed call:
// every native spelling of "would block" becomes -kErrWouldBlock, any other
// error its negation (a missing error still reads as a failure).
int IoErrorCode(int nativeError);

// Starts the socket interface for the process (Windows Sockets keeps one
// start-up count per process, valid on every thread). Needs nothing on
// POSIX; safe to call any number of times, from any thread.
void StartSockets();

// Sleeps the calling thread for `ms` milliseconds, resuming after signals.
void SleepMs(int ms);
// Sleeps until `deadline`, or until `cancel` (may be null) is raised.
void PauseUntil(Clock::time_point deadline, const CancelSignal* cancel);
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

// A dotted IPv4 address is parsed as it stands; any other text is resolved
// as a host name (IPv4 only, first address of the answer). Returns 0, or
// -kErrInvalid when the text neither parses nor resolves.
int ResolveIPv4(const std::string& host, Ipv4Address* out);

// Every address `host` (a literal of either family, or a name) resolves to
// that `filter` allows, in the resolver's order, with `port`. 0, or
// -kErrInvalid when there is none; the caller's vector is replaced.
int ResolveAll(const std::string& host, FamilyFilter filter, std::uint16_t port, std::vector<Endpoint>* out);
// Whether `host` is an IPv4 or IPv6 literal (resolving it needs no look-up).
bool IsAddressLiteral(const std::string& host);

enum class LookupResult { Found, NoEntry, Failed };

// Looks `name`/`proto` up in the services database (thread-safe). Found
// gives the port in host byte order; NoEntry means the database has no such
// entry (or does not exist); Failed means the look-up could not be made
// (e.g. no descriptor or memory to read the database), which says nothing
// about the entry.
LookupResult LookupServicePort(const char* name, const char* proto, std::uint16_t* port);

// Sole owner of one IPv4 stream socket. Sends and receives never block:
// every wait is an explicit Wait* call with its own limit; only Connect,
// which has no limit, blocks. Destruction closes it.
class CStreamSocket {
public:
    CStreamSocket() = default;
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // Creates the socket of `family` (close-on-exec). 0 or a negated error.
    int Create(Family family = Family::IPv4);
    // Takes ownership of an existing connected socket and makes it
    // non-blocking. 0 or a negated error (the handle is owned either way).
    int Adopt(SocketHandle handle);
    // Binds to any local address of the socket's family and an ephemeral
    // port. 0 or a negated error.
    int BindAny();
    // Connects and waits, without a limit of its own, until the platform
    // reports the outcome: the classic requests' connect. On Windows the
    // wait goes in rounds of 2 s, and a thread with a message queue has one
    // pending paint message dispatched after each round, so its windows
    // repaint. 0 or a negated error.
    int Connect(const Endpoint& remote);
    // Connects, waiting until `deadline` (Clock::time_point::max(): the
    // system's own limit) or until `cancel` is raised (may be null).
    // 0, -kErrTimedOut when the deadline passed first, -kErrCancelled when
    // cancelled, or a negated error. No messages are dispatched.
    int ConnectBounded(const Endpoint& remote, Clock::time_point deadline, const CancelSignal* cancel);
    // Waits until the socket is writable (readable when not `forWrite`),
    // until `deadline` (Clock::time_point::max(): no limit) or until
    // `cancel` (may be null) is raised, which is Woken. Signals do not
    // extend the wait. Dispatches no messages.
    WaitResult Wait(bool forWrite, Clock::time_point deadline, const CancelSignal* cancel) const;
    // Passes up to `size` bytes to the platform without waiting and without
    // SIGPIPE. Bytes passed, or a negated error (-kErrWouldBlock: none fit).
    long Send(const std::uint8_t* data, std::size_t size);
    // Receives up to `size` bytes without waiting. Bytes received, 0 when the
    // peer closed, or a negated error (-kErrWouldBlock: nothing there yet).
    long Receive(std::uint8_t* data, std::size_t size);
    // Releases the handle (once; never retried). No-op when not open.
    void Close();
    bool IsOpen() const { return m_handle != kInvalidSocket; }
    SocketHandle Handle() const { return m_handle; }

private:
    SocketHandle m_handle = kInvalidSocket;
    Family m_family = Family::IPv4;
};

// Waits until `socket` is readable (writable when `forWrite`) or `wake` is
// readable, until `deadline` (Clock::time_point::max(): no limit), resumed
// after signals with the time left. Either handle may be kInvalidSocket
// (both: a plain pause). `wake` is any descriptor on POSIX, a socket on
// Windows.
// Woken: `wake` is readable, TimedOut: the deadline passed.
WaitResult WaitEither(SocketHandle socket, bool forWrite, SocketHandle wake, Clock::time_point deadline);

}  // namespace plat
