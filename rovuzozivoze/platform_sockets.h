/* SPDX-License-Identifier: MIT */
// Socket calls that read the same on POSIX and on Windows Sockets, shared by
// both back ends of the platform layer (platform_sockets.cpp). Internal to
// the layer: nothing outside rovuzozivoze/platform_*.cpp includes this.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "rovuzozivoze/platform.h"

namespace plat::sockets {

// The negated error of the last failed socket call (errno, or
// WSAGetLastError), never 0. Each back end defines it.
int NegatedLastError();

sockaddr_in SocketAddress(const Ipv4Address& address, std::uint16_t port);

// A socket address of either family, as the socket calls take it.
struct SocketAddressStorage {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&storage); }
};
SocketAddressStorage SocketAddress(const Endpoint& endpoint);

// Binds `handle` to `address`:`port` (0: any free port), listens, and gives
// the port it is bound to in *bound. 0 or a negated error.
int BindAndListen(SocketHandle handle, const Ipv4Address& address, std::uint16_t port, std::uint16_t* bound);

// Hands a freshly accepted socket to `connection` (non-blocking) with small
// writes sent at once, and gives the peer's address. 0 or a negated error
// (the socket is owned by `connection` either way).
int TakeAccepted(SocketHandle accepted, const sockaddr_in& remote, CStreamSocket* connection, Ipv4Address* peerAddress,
                 std::uint16_t* peerPort);

}  // namespace plat::sockets
