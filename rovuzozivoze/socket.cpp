// SPDX-License-Identifier: MIT
#include "rovuzozivoze/socket.h"

#include "rovuzozivoze/protocol.h"

using std::chrono::milliseconds;
using plat::Error;
using plat::ErrorKind;

CSimSocket::~CSimSocket() {
    // The classic's pause runs here too: a cancel acted upon in it would
    // leave this (noexcept) destructor and end the process. It is acted
    // upon at the caller's next cancellation point instead.
    const plat::NoThreadCancellation hold;
    Close();
}

int CSimSocket::Open(plat::Family family, bool bind) {
    Error error = m_socket.Create(family);
    if (error.Failed()) return Fail(error);
    if (!bind) return 0;
    error = m_socket.BindAny();
    if (error.Failed()) {
        Close();
        return Fail(error);
    }
    return 0;
}

int CSimSocket::Connect(const plat::Endpoint& remote, plat::Clock::time_point deadline) {
    if (m_policy.deadline < deadline) deadline = m_policy.deadline;
    const Error error = m_policy.classicConnect ? m_socket.Connect(remote)
                                                : m_socket.ConnectBounded(remote, deadline, m_policy.cancel);
    if (!error.Failed()) return 0;
    Close();
    return Fail(error);
}

plat::Clock::time_point CSimSocket::WaitDeadline(milliseconds limit) const {
    if (limit.count() < 0) return m_policy.deadline;
    const plat::Clock::time_point own = plat::DeadlineAfterMs(limit.count(), plat::Clock::now());
    return own < m_policy.deadline ? own : m_policy.deadline;
}

Error CSimSocket::WaitFor(bool forWrite, milliseconds limit) {
    const plat::WaitResult ready = m_socket.Wait(forWrite, WaitDeadline(limit), m_policy.cancel);
    switch (ready.status) {
        case plat::WaitStatus::Ready: return {};
        case plat::WaitStatus::Woken: return Error::Of(ErrorKind::Cancelled);
        case plat::WaitStatus::TimedOut: return Error::Of(ErrorKind::TimedOut);
        case plat::WaitStatus::Failed: break;
    }
    return ready.error;
}

int CSimSocket::SendFrame(std::span<const std::uint8_t> frame, milliseconds limit) {
    std::size_t sent = 0;
    // The first wait is the one before any byte; further waits happen only
    // when the peer's window is full, each with the full limit, so a peer
    // that stops reading ends the send instead of blocking forever.
    do {
        const Error waited = WaitFor(true, limit);
        if (waited.Failed()) return Fail(waited);
        while (sent < frame.size()) {
            const plat::IoResult io = m_socket.Send(frame.data() + sent, frame.size() - sent);
            if (io.error.Is(ErrorKind::WouldBlock)) break;
            if (io.error.Failed()) return Fail(io.error);
            // A send that passes nothing would be writable again at once and
            // never end: the connection takes no more.
            if (io.bytes == 0) return Fail(Error::Of(ErrorKind::Closed));
            sent += io.bytes;
        }
    } while (sent < frame.size());
    return sent == 0 ? Fail(Error::Of(ErrorKind::Closed)) : static_cast<int>(sent);
}

int CSimSocket::ReceiveFrame(std::vector<std::uint8_t>& frame, milliseconds limit) {
    m_receiveBuffer.clear();
    // The only reply accepted is 10 bytes: size the buffer for it once.
    m_receiveBuffer.reserve(sim::SIM_REPLY_SIZE);
    constexpr int kHeader = static_cast<int>(sim::SIM_HEADER_SIZE);
    int rc = ReceiveExact(kHeader, 0, limit);
    if (rc < 1) return rc;
    rc = ReceiveExact(static_cast<int>(sim::BodyLength(m_receiveBuffer)), kHeader, limit);
    if (rc < 1) return rc;
    frame.assign(m_receiveBuffer.begin(), m_receiveBuffer.end());
    return static_cast<int>(m_receiveBuffer.size());
}

int CSimSocket::ReceiveExact(int count, int offset, milliseconds limit) {
    if (count <= 0) return static_cast<int>(m_receiveBuffer.size());
    // Receive straight into the buffer; on failure it keeps only the bytes
    // that arrived.
    m_receiveBuffer.resize(static_cast<std::size_t>(offset) + static_cast<std::size_t>(count));
    while (count > 0) {
        Error error = WaitFor(false, limit);
        if (!error.Failed()) {
            const plat::IoResult io = m_socket.Receive(m_receiveBuffer.data() + offset, static_cast<std::size_t>(count));
            if (io.error.Is(ErrorKind::WouldBlock)) continue;  // readiness without data: wait again
            if (!io.error.Failed() && io.bytes > 0) {
                offset += static_cast<int>(io.bytes);
                count -= static_cast<int>(io.bytes);
                continue;
            }
            error = io.error.Failed() ? io.error : Error::Of(ErrorKind::Closed);
        }
        m_receiveBuffer.resize(static_cast<std::size_t>(offset));
        return Fail(error);
    }
    return static_cast<int>(m_receiveBuffer.size());
}

void CSimSocket::Close() {
    m_socket.Close();
    if (m_policy.pauseOnClose) plat::SleepMs(m_policy.closePauseMs);
}

int CSimSocket::Fail(const Error& error) {
    m_error = error;
    return MapError(error);
}

int CSimSocket::MapError(const Error& error) {
    switch (error.kind) {
        case ErrorKind::Closed: return SOCK_CLOSED;
        case ErrorKind::TimedOut: return SOCK_TIMEOUT;
        case ErrorKind::Cancelled: return SOCK_CANCELLED;
        case ErrorKind::System:
            if (error.code == plat::kErrAddrInUse || error.code == plat::kErrTimedOut ||
                error.code == plat::kErrConnRefused || error.code == plat::kErrHostUnreach) {
                return -error.code;
            }
            return SOCK_ERROR;
        default: return SOCK_ERROR;
    }
}
