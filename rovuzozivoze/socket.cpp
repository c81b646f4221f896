// SPDX-License-Identifier: MIT
#include "rovuzozivoze/socket.h"

#include "rovuzozivoze/message.h"

using std::chrono::milliseconds;

namespace {

milliseconds FromSeconds(int limit) { return limit < 0 ? milliseconds(-1) : milliseconds(limit) * 1000; }

}  // namespace

CSimSocket::~CSimSocket() {
    // The classic's pause runs here too: a cancel acted upon in it would
    // leave this (noexcept) destructor and end the process. It is acted
    // upon at the caller's next cancellation point instead.
    const plat::NoThreadCancellation hold;
    Close();
}

int CSimSocket::Open(plat::Family family, bool bind) {
    int rc = m_socket.Create(family);
    if (rc != 0) return PlatformFailure(rc);
    if (!bind) return 0;
    rc = m_socket.BindAny();
    if (rc != 0) {
        Close();
        return PlatformFailure(rc);
    }
    return 0;
}

int CSimSocket::ConnectTo(const std::string& host, std::uint16_t port) {
    plat::Ipv4Address address;
    const int rc = plat::ResolveIPv4(host, &address);
    if (rc != 0) {
        Close();
        return PlatformFailure(rc);
    }
    return Connect(plat::Endpoint::FromIpv4(address, port));
}

int CSimSocket::Connect(const plat::Endpoint& remote, plat::Clock::time_point deadline) {
    if (m_policy.deadline < deadline) deadline = m_policy.deadline;
    const int rc = m_policy.classicConnect ? m_socket.Connect(remote)
                                           : m_socket.ConnectBounded(remote, deadline, m_policy.cancel);
    if (rc == 0) return 0;
    Close();
    if (rc == plat::kErrCancelled) return SOCK_CANCELLED;
    // The library's own limit ran out, not the system's: no platform error.
    if (rc == -plat::kErrTimedOut && plat::Clock::now() >= deadline) return SOCK_TIMEOUT;
    return PlatformFailure(rc);
}

plat::Clock::time_point CSimSocket::WaitDeadline(milliseconds limit) const {
    if (limit.count() < 0) return m_policy.deadline;
    const plat::Clock::time_point own = plat::DeadlineAfterMs(limit.count(), plat::Clock::now());
    return own < m_policy.deadline ? own : m_policy.deadline;
}

int CSimSocket::WaitFor(bool forWrite, milliseconds limit) {
    const plat::WaitResult ready = m_socket.Wait(forWrite, WaitDeadline(limit), m_policy.cancel);
    switch (ready.status) {
        case plat::WaitStatus::Ready: return 0;
        case plat::WaitStatus::Woken: return SOCK_CANCELLED;
        case plat::WaitStatus::TimedOut: return SOCK_TIMEOUT;
        case plat::WaitStatus::Failed: break;
    }
    return PlatformFailure(ready.error);
}

int CSimSocket::SendFrame(const CSimMessage& message, int limit) { return SendFrame(message, FromSeconds(limit)); }

int CSimSocket::SendFrame(const CSimMessage& message, milliseconds limit) {
    const std::vector<std::uint8_t>& frame = message.Frame();
    std::size_t sent = 0;
    // The first wait is the one before any byte; further waits happen only
    // when the peer's window is full, each with the full limit, so a peer
    // that stops reading ends the send instead of blocking forever.
    do {
        const int rc = WaitFor(true, limit);
        if (rc != 0) return rc;
        while (sent < frame.size()) {
            const long n = m_socket.Send(frame.data() + sent, frame.size() - sent);
            if (n == -plat::kErrWouldBlock) break;
            if (n < 0) return PlatformFailure(static_cast<int>(n));
            // A send that passes nothing would be writable again at once and
            // never end: the connection takes no more.
            if (n == 0) return SOCK_CLOSED;
            sent += static_cast<std::size_t>(n);
        }
    } while (sent < frame.size());
    return sent == 0 ? SOCK_CLOSED : static_cast<int>(sent);
}

int CSimSocket::ReceiveFrame(CSimMessage& message, int limit) { return ReceiveFrame(message, FromSeconds(limit)); }

int CSimSocket::ReceiveFrame(CSimMessage& message, milliseconds limit) {
    m_receiveBuffer.clear();
    // The only reply accepted is 10 bytes: size the buffer for it once.
    m_receiveBuffer.reserve(sim::SIM_REPLY_SIZE);
    constexpr int kHeader = static_cast<int>(sim::SIM_HEADER_SIZE);
    int rc = ReceiveExact(kHeader, 0, limit);
    if (rc < 1) return rc;
    rc = ReceiveExact(static_cast<int>(sim::BodyLength(m_receiveBuffer)), kHeader, limit);
    if (rc < 1) return rc;
    message.Frame().assign(m_receiveBuffer.begin(), m_receiveBuffer.end());
    return static_cast<int>(m_receiveBuffer.size());
}

int CSimSocket::ReceiveExact(int count, int offset, int limit) { return ReceiveExact(count, offset, FromSeconds(limit)); }

int CSimSocket::ReceiveExact(int count, int offset, milliseconds limit) {
    if (count <= 0) return static_cast<int>(m_receiveBuffer.size());
    // Receive straight into the buffer; on failure it keeps only the bytes
    // that arrived.
    m_receiveBuffer.resize(static_cast<std::size_t>(offset) + static_cast<std::size_t>(count));
    while (count > 0) {
        int rc = WaitFor(false, limit);
        if (rc == 0) {
            const long n = m_socket.Receive(m_receiveBuffer.data() + offset, static_cast<std::size_t>(count));
            if (n == -plat::kErrWouldBlock) continue;  // readiness without data: wait again
            if (n > 0) {
                offset += static_cast<int>(n);
                count -= static_cast<int>(n);
                continue;
            }
            rc = n == 0 ? SOCK_CLOSED : PlatformFailure(static_cast<int>(n));
        }
        m_receiveBuffer.resize(static_cast<std::size_t>(offset));
        return rc;
    }
    return static_cast<int>(m_receiveBuffer.size());
}

void CSimSocket::Close() {
    m_socket.Close();
    if (m_policy.pauseOnClose) plat::SleepMs(m_policy.closePauseMs);
}

int CSimSocket::PlatformFailure(int code) {
    m_platformError = code;
    return MapError(code);
}

int CSimSocket::MapError(int code) {
    if (code == SOCK_CLOSED || code == SOCK_TIMEOUT) return code;
    if (code == -plat::kErrAddrInUse || code == -plat::kErrTimedOut || code == -plat::kErrConnRefused ||
        code == -plat::kErrHostUnreach) {
        return code;
    }
    return SOCK_ERROR;
}
