/* SPDX-License-Identifier: MIT */
// CSimSocket: the client end of one TCP connection to the simulation service,
// used for exactly one request. It carries frames as bytes and knows nothing
// of messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "rovuzozivoze/platform.h"

// How one socket waits and pauses. The defaults are the classic request
// functions': every close pauses 100 ms, each wait has only its own limit.
struct SocketPolicy {
    int closePauseMs = 100;
    // false: Close only closes, and the owner pauses once by itself.
    bool pauseOnClose = true;
    // No wait goes past it (Clock::time_point::max(): none).
    plat::Clock::time_point deadline = plat::Clock::time_point::max();
    // Raised, it ends every wait with SOCK_CANCELLED (may be null).
    const plat::CancelSignal* cancel = nullptr;
    // The classic connect: no limit of its own and, on Windows, paint
    // messages dispatched between its rounds; otherwise bounded and silent.
    bool classicConnect = true;
};

class CSimSocket {
public:
    // Result codes besides byte counts, frame sizes and the four negated
    // platform errors that MapError keeps.
    enum {
        SOCK_CLOSED = -1,     // peer closed before the expected bytes arrived, or a send passed no bytes
        SOCK_TIMEOUT = -2,    // a wait ran out before the socket became ready
        SOCK_ERROR = -3,      // any socket failure without a code of its own
        SOCK_CANCELLED = -4,  // the policy's cancel signal was raised (never without one)
    };
    // The pause that follows every close, in milliseconds.
    static constexpr int SIM_CLOSE_PAUSE_MS = 100;

    CSimSocket() = default;
    explicit CSimSocket(const SocketPolicy& policy) : m_policy(policy) {}
    // Closes (with the pause of Close) whether or not Close ran before.
    ~CSimSocket();
    CSimSocket(const CSimSocket&) = delete;
    CSimSocket& operator=(const CSimSocket&) = delete;

    // Creates a stream socket of `family`, bound (when `bind`) to any local
    // address and an ephemeral port. 0 or a MapError code; a failed bind
    // closes the socket.
    int Open(plat::Family family = plat::Family::IPv4, bool bind = true);
    // Connects the open socket to `remote`: the classic connect without a
    // limit, or bounded by `deadline` (and the policy's). 0, SOCK_TIMEOUT,
    // SOCK_CANCELLED or a MapError code, after closing the socket.
    int Connect(const plat::Endpoint& remote, plat::Clock::time_point deadline = plat::Clock::time_point::max());
    // Sends the whole frame; every wait for writability is allowed `limit`
    // (negative: none). Bytes sent, SOCK_CLOSED when a send passed no bytes,
    // SOCK_TIMEOUT, SOCK_CANCELLED, or a MapError code.
    int SendFrame(std::span<const std::uint8_t> frame, std::chrono::milliseconds limit);
    // Receives exactly one frame (header, then the announced body, not a
    // byte more) into `frame`. The frame's size, or a negative code.
    int ReceiveFrame(std::vector<std::uint8_t>& frame, std::chrono::milliseconds limit);
    // Appends exactly `count` bytes to the receive buffer at `offset`; every
    // wait is allowed the full limit. The buffer's size, or a negative code.
    int ReceiveExact(int count, int offset, std::chrono::milliseconds limit);
    // Closes the connection if open, then pauses as the policy says (the
    // classic: always 100 ms).
    void Close();
    // The code of a failure: SOCK_CLOSED, SOCK_TIMEOUT, SOCK_CANCELLED, the
    // negated number of the four system errors callers may act on (address
    // in use, timed out, refused, host unreachable), else SOCK_ERROR.
    static int MapError(const plat::Error& error);

    const std::vector<std::uint8_t>& ReceiveBuffer() const { return m_receiveBuffer; }
    // What ended the last operation that failed (None: nothing failed yet),
    // before MapError folded it.
    const plat::Error& LastError() const { return m_error; }
    bool IsOpen() const { return m_socket.IsOpen(); }

protected:
    // For a subclass that brings a connected socket of its own (the fuzz
    // targets): the platform socket this one drives.
    plat::CStreamSocket& PlatformSocket() { return m_socket; }

private:
    // Notes `error` and returns its code.
    int Fail(const plat::Error& error);
    // The end of one wait that is allowed `limit` (negative: none).
    plat::Clock::time_point WaitDeadline(std::chrono::milliseconds limit) const;
    // Ready (None), or what ends the operation.
    plat::Error WaitFor(bool forWrite, std::chrono::milliseconds limit);

    SocketPolicy m_policy;
    plat::CStreamSocket m_socket;
    std::vector<std::uint8_t> m_receiveBuffer;
    plat::Error m_error;
};
