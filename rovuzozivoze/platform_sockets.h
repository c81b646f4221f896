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
#include <string>

#include "rovuzozivoze/platform.h"

namespace plat::sockets {

// The error of the last failed socket call (errno, or WSAGetLastError).
// Each back end defines it.
Error LastSocketError();
// The zone of a link-local IPv6 address as text: the interface's name where
// the system has one ("lo"), else its index.
std::string ZoneText(std::uint32_t scope);

sockaddr_in SocketAddress(const Ipv4Address& address, std::uint16_t port);

// A socket address of either family, as the socket calls take it.
struct SocketAddressStorage {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&storage); }
};
SocketAddressStorage SocketAddress(const Endpoint& endpoint);

}  // namespace plat::sockets
