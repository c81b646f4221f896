// SPDX-License-Identifier: MIT
#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tool_testing {

RawConnection::RawConnection(std::uint16_t port, const std::string& host) {
    const bool v6 = host.find(':') != std::string::npos;
    m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw std::runtime_error("raw client: socket failed");
    sockaddr_storage address{};
    socklen_t size = 0;
    int parsed = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        parsed = inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        parsed = inet_pton(AF_INET, host.c_str(), &in4->sin_addr);
        size = sizeof *in4;
    }
    if (parsed != 1 || connect(m_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(m_fd);
        throw std::runtime_error("raw client: cannot connect to " + host + ":" + std::to_string(port));
    }
}

RawConnection::~RawConnection() { close(m_fd); }

void RawConnection::Send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("raw client: send failed");
        sent += static_cast<std::size_t>(n);
    }
}

void RawConnection::ShutdownSend() { shutdown(m_fd, SHUT_WR); }

Answer RawConnection::Read(int quietMs) {
    Answer answer;
    for (;;) {
        pollfd entry{m_fd, POLLIN, 0};
        // The quiet time starts afresh after each piece, so it limits a pause and not the whole
        // read.
        const int ready = poll(&entry, 1, quietMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return answer;  // Quiet
        std::uint8_t buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means an orderly end of stream, reached after the data before it has been read.
        if (n == 0) {
            answer.ending = Ending::Closed;
            return answer;
        }
        if (n < 0) {
            if (errno != ECONNRESET) throw std::runtime_error("raw client: receive failed");
            // Bytes that arrived before the reset stay in the answer.
            answer.ending = Ending::Reset;
            return answer;
        }
        answer.bytes.insert(answer.bytes.end(), buffer, buffer + n);
        ++answer.pieces;
    }
}

Answer Exchange(std::uint16_t port, const Bytes& request, int quietMs) {
    RawConnection connection(port);
    connection.Send(request);
    return connection.Read(quietMs);
}

}  // namespace tool_testing
