// SPDX-License-Identifier: MIT
// The socket calls both back ends of the platform layer make alike.
#include "rovuzozivoze/platform_sockets.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/tcp.h>
#endif

#include <cstring>

namespace plat {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

NativeSocket Native(SocketHandle handle) { return static_cast<NativeSocket>(handle); }

}  // namespace

namespace sockets {

sockaddr_in SocketAddress(const Ipv4Address& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    std::memcpy(&result.sin_addr.s_addr, address.octets, 4);
    result.sin_port = htons(port);
    return result;
}

SocketAddressStorage SocketAddress(const Endpoint& endpoint) {
    SocketAddressStorage result;
    if (endpoint.family == Family::IPv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&result.storage);
        address->sin6_family = AF_INET6;
        std::memcpy(&address->sin6_addr, endpoint.bytes, 16);
        address->sin6_port = htons(endpoint.port);
        result.length = sizeof *address;
    } else {
        Ipv4Address v4;
        std::memcpy(v4.octets, endpoint.bytes, 4);
        *reinterpret_cast<sockaddr_in*>(&result.storage) = SocketAddress(v4, endpoint.port);
        result.length = sizeof(sockaddr_in);
    }
    return result;
}

int BindAndListen(SocketHandle handle, const Ipv4Address& address, std::uint16_t port, std::uint16_t* bound) {
    sockaddr_in local = SocketAddress(address, port);
    if (bind(Native(handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return NegatedLastError();
    if (listen(Native(handle), SOMAXCONN) != 0) return NegatedLastError();
    socklen_t length = sizeof local;
    if (getsockname(Native(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0) return NegatedLastError();
    *bound = ntohs(local.sin_port);
    return 0;
}

int TakeAccepted(SocketHandle accepted, const sockaddr_in& remote, CStreamSocket* connection, Ipv4Address* peerAddress,
                 std::uint16_t* peerPort) {
    const int rc = connection->Adopt(accepted);
    if (rc != 0) return rc;
    // Small replies in pieces must leave as pieces.
    const int on = 1;
    setsockopt(Native(accepted), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    std::memcpy(peerAddress->octets, &remote.sin_addr.s_addr, 4);
    *peerPort = ntohs(remote.sin_port);
    return 0;
}

}  // namespace sockets

std::uint16_t CStreamSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(Native(m_handle), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

void CStreamSocket::CloseWithReset() {
    if (m_handle == kInvalidSocket) return;
    // Linger on, time 0: the close discards the connection with a reset.
    const linger abort{1, 0};
    setsockopt(Native(m_handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

CListenSocket::~CListenSocket() { Close(); }

}  // namespace plat
