// SPDX-License-Identifier: MIT
#include "rovuzozivoze/socket.h"

#include "rovuzozivoze/message.h"

CSimSocket::~CSimSocket() { Close(); }

int CSimSocket::Open() {
    int rc = m_socket.Create();
    if (rc != 0) return PlatformFailure(rc);
    rc = m_socket.BindAny();
    if (rc != 0) {
        Close();
        return PlatformFailure(rc);
    }
    return 0;
}

int CSimSocket::Attach(plat::SocketHandle handle) {
    const int rc = m_socket.Adopt(handle);
    return rc == 0 ? 0 : PlatformFailure(rc);  // MapError would turn 0 into SOCK_ERROR
}

int CSimSocket::ConnectTo(const std::string& host, std::uint16_t port) {
    int rc = plat::ResolveIPv4(host, &m_address);
    m_resolved = rc == 0;
    if (rc == 0) rc = m_socket.Connect(m_address, port);
    if (rc == 0) return 0;
    Close();
    return PlatformFailure(rc);
}

int CSimSocket::SendFrame(const CSimMessage& message, int limit) {
    const std::vector<std::uint8_t>& frame = message.Frame();
    std::size_t sent = 0;
    // The first wait is the one before any byte; further waits happen only
    // when the peer's window is full, each with the full limit, so a peer
    // that stops reading ends the send instead of blocking forever.
    do {
        const int ready = m_socket.WaitWritable(limit);
        if (ready < 0) return PlatformFailure(ready);
        if (ready == 0) return SOCK_TIMEOUT;
        while (sent < frame.size()) {
            const long n = m_socket.Send(frame.data() + sent, frame.size() - sent);
            if (n == -plat::kErrWouldBlock) break;
            if (n < 0) return PlatformFailure(static_cast<int>(n));
            if (n == 0) break;
            sent += static_cast<std::size_t>(n);
        }
    } while (sent < frame.size());
    return sent == 0 ? SOCK_CLOSED : static_cast<int>(sent);
}

int CSimSocket::ReceiveFrame(CSimMessage& message, int limit) {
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

int CSimSocket::ReceiveExact(int count, int offset, int limit) {
    if (count <= 0) return static_cast<int>(m_receiveBuffer.size());
    // Receive straight into the buffer; on failure it keeps only the bytes
    // that arrived.
    m_receiveBuffer.resize(static_cast<std::size_t>(offset) + static_cast<std::size_t>(count));
    while (count > 0) {
        const int ready = m_socket.WaitReadable(limit);
        const long n = ready == 1 ? m_socket.Receive(m_receiveBuffer.data() + offset, static_cast<std::size_t>(count)) : 0;
        if (ready == 1 && n == -plat::kErrWouldBlock) continue;  // readiness without data: wait again
        if (ready != 1 || n <= 0) {
            m_receiveBuffer.resize(static_cast<std::size_t>(offset));
            if (ready < 0) return PlatformFailure(ready);
            if (ready == 0) return SOCK_TIMEOUT;
            return n == 0 ? SOCK_CLOSED : PlatformFailure(static_cast<int>(n));
        }
        offset += static_cast<int>(n);
        count -= static_cast<int>(n);
    }
    return static_cast<int>(m_receiveBuffer.size());
}

void CSimSocket::Close() {
    m_socket.Close();
    plat::SleepMs(SIM_CLOSE_PAUSE_MS);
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
