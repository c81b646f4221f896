// SPDX-License-Identifier: MIT
// The socket calls both back ends of the platform layer make alike.
#include "rovuzozivoze/platform_sockets.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstring>

namespace plat {

namespace sockets {

// Only the port changes byte order: 47001 (0xB799) is stored as the bytes B7 99, while the octets
// are in network order already.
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
        address->sin6_scope_id = endpoint.scope;
        result.length = sizeof *address;
    } else {
        Ipv4Address v4;
        std::memcpy(v4.octets, endpoint.bytes, 4);
        *reinterpret_cast<sockaddr_in*>(&result.storage) = SocketAddress(v4, endpoint.port);
        result.length = sizeof(sockaddr_in);
    }
    return result;
}

}  // namespace sockets

}  // namespace plat
