// SPDX-License-Identifier: MIT
#include "server/server_net.h"

#include <chrono>

#include "common/address_text.h"
#include "common/error_name.h"

namespace server::net {

namespace {

// plat::WaitEither's answer, with the stop taking precedence.
IoStatus ReadinessStatus(plat::WaitResult ready) {
    // Tested first, so that a socket that is ready at the moment of a stop does not start more
    // work.
    if (StopRequested() || ready.status == plat::WaitStatus::Woken) return IoStatus::Stopped;
    switch (ready.status) {
        case plat::WaitStatus::Ready: return IoStatus::Done;
        case plat::WaitStatus::TimedOut: return IoStatus::TimedOut;
        case plat::WaitStatus::Woken:
        case plat::WaitStatus::Failed: break;
    }
    return IoStatus::Failed;
}

}  // namespace

bool PauseUnlessStopped(int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // With no socket to watch, only the stop or the deadline should end the wait. A failed wait
    // also gives false, so false does not prove a stop.
    return ReadinessStatus(plat::WaitEither(plat::kInvalidSocket, false, StopWakeHandle(), deadline)) ==
           IoStatus::TimedOut;
}

IoStatus Connection::Wait(bool forWrite, Clock::time_point deadline) {
    return ReadinessStatus(plat::WaitEither(m_socket.Handle(), forWrite, StopWakeHandle(), deadline));
}

IoStatus Connection::ReadExact(std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::size_t* got) {
    *got = 0;
    // `*got` grows with each piece, so after a timeout or a close the caller still knows how much
    // arrived. The deadline is a fixed moment: a client that sends a byte at a time does not
    // extend it.
    while (*got < size) {
        const IoStatus ready = Wait(false, deadline);
        if (ready != IoStatus::Done) return ready;
        const long n = m_socket.Receive(data + *got, size - *got);
        if (n == 0) return IoStatus::PeerClosed;
        if (n == -plat::kErrWouldBlock) continue;  // readiness without data: wait again
        if (n < 0) return IoStatus::Failed;
        *got += static_cast<std::size_t>(n);
    }
    return IoStatus::Done;
}

IoStatus Connection::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = m_socket.Send(bytes.data() + sent, bytes.size() - sent);
        if (n >= 0) {
            // A send may take only part: if 4 of 10 bytes go, the next round starts at byte 4.
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n != -plat::kErrWouldBlock) return IoStatus::Failed;
        // Waits only once the socket is full, and without a time limit: room to write, a failure
        // or a stop ends it.
        const IoStatus ready = Wait(true, Clock::time_point::max());
        if (ready != IoStatus::Done) return ready;
    }
    return IoStatus::Done;
}

void Connection::DrainUntilClosed(Clock::time_point deadline) {
    std::uint8_t scratch[512];
    while (Wait(false, deadline) == IoStatus::Done) {
        const long n = m_socket.Receive(scratch, sizeof scratch);
        // A wake-up without data is no end, so the loop goes back to waiting.
        if (n == 0 || (n < 0 && n != -plat::kErrWouldBlock)) return;
    }
}

void Connection::CloseInOrder(Clock::time_point deadline) {
    // Ends the sending side first, so the client sees the end of the reply while its remaining
    // bytes are still read. Closing a TCP socket with unread data can cause a reset that costs the
    // client the reply.
    m_socket.ShutdownSend();
    DrainUntilClosed(deadline);
    m_socket.Close();
}

void Connection::HoldUntilClosed() {
    DrainUntilClosed(Clock::time_point::max());
    m_socket.Close();
}

void Connection::Reset() { m_socket.CloseWithReset(); }

std::string Listener::Open(const plat::Ipv4Address& address, std::uint16_t port) {
    const int rc = m_socket.Listen(address, port);
    // Errors come back as negative codes; ErrorLabel is given the positive one.
    return rc == 0 ? "" : plat::ErrorText(rc) + " (" + tools::ErrorLabel(-rc) + ")";
}

std::unique_ptr<Connection> Listener::Accept(std::string* error) {
    for (;;) {
        // Only a stop leaves here. A failed wait goes on to Accept, whose own result decides what
        // happens.
        if (ReadinessStatus(plat::WaitEither(m_socket.Handle(), false, StopWakeHandle(), Clock::time_point::max())) ==
            IoStatus::Stopped) {
            // `*error` is left untouched, which sets a stop apart from a failed accept.
            return nullptr;
        }
        auto connection = std::make_unique<Connection>();
        plat::Ipv4Address address;
        std::uint16_t port = 0;
        const int rc = m_socket.Accept(&connection->m_socket, &address, &port);
        if (rc == -plat::kErrWouldBlock) continue;  // nothing to take after all
        if (rc != 0) {
            *error = "cannot accept a connection: " + plat::ErrorText(rc) + " (" + tools::ErrorLabel(-rc) + ")";
            PauseUnlessStopped(100);  // e.g. out of descriptors: let connections end first
            return nullptr;
        }
        connection->m_peer = tools::DottedAddress(address) + ":" + std::to_string(port);
        return connection;
    }
}

}  // namespace server::net
