// SPDX-License-Identifier: MIT
// Host-name resolution of the platform layer, the same on every back end:
// getaddrinfo is thread-safe on POSIX and on Windows Sockets alike.
#include "rovuzozivoze/platform.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace plat {

int ResolveIPv4(const std::string& host, Ipv4Address* out) {
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        std::memcpy(out->octets, &numeric.s_addr, 4);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return -kErrInvalid;
    }
    const auto* first = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    std::memcpy(out->octets, &first->sin_addr.s_addr, 4);
    freeaddrinfo(answer);
    return 0;
}

}  // namespace plat
