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

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

int ResolveIPv4(const std::string& host, Ipv4Address* out) {
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        std::memcpy(out->octets, &numeric.s_addr, 4);
        return 0;
    }
    // Asking for one socket type keeps the answer from repeating each address per type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
        return -kErrInvalid;
    }
    // The AF_INET hint is what makes this cast valid. The octets must be copied out before
    // freeaddrinfo releases the list.
    const auto* first = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    std::memcpy(out->octets, &first->sin_addr.s_addr, 4);
    freeaddrinfo(answer);
    return 0;
}

// Leaves `family` at its IPv4 default and the last 12 bytes zero.
Endpoint Endpoint::FromIpv4(const Ipv4Address& address, std::uint16_t port) {
    Endpoint endpoint;
    std::memcpy(endpoint.bytes, address.octets, 4);
    endpoint.port = port;
    return endpoint;
}

std::string Endpoint::Text() const {
    char address[INET6_ADDRSTRLEN] = "";
    const bool v6 = family == Family::IPv6;
    // inet_ntop takes a non-const source on older Windows headers.
    std::uint8_t source[16];
    std::memcpy(source, bytes, sizeof source);
    // A failed conversion leaves the address part empty, so the port still prints.
    if (inet_ntop(v6 ? AF_INET6 : AF_INET, source, address, sizeof address) == nullptr) address[0] = '\0';
    // INET6_ADDRSTRLEN already counts the terminator; the 8 more hold two brackets, a colon and
    // five port digits, as in "[::1]:47001".
    char text[INET6_ADDRSTRLEN + 8];
    std::snprintf(text, sizeof text, v6 ? "[%s]:%u" : "%s:%u", address, static_cast<unsigned>(port));
    return text;
}

// The 16 bytes fit the larger, IPv6 result. Brackets are not part of a literal: "::1" passes,
// "[::1]" does not.
bool IsAddressLiteral(const std::string& host) {
    std::uint8_t scratch[16];
    return inet_pton(AF_INET, host.c_str(), scratch) == 1 || inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

// Literals and names both go through getaddrinfo. The vector is cleared first, so a failed look-up
// leaves it empty rather than holding old endpoints.
int ResolveAll(const std::string& host, FamilyFilter filter, std::uint16_t port, std::vector<Endpoint>* out) {
    out->clear();
    if (host.empty()) return -kErrInvalid;
    addrinfo hints{};
    hints.ai_family = filter == FamilyFilter::IPv4Only ? AF_INET : filter == FamilyFilter::IPv6Only ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answer = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0) return -kErrInvalid;
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
        Endpoint endpoint;
        endpoint.port = port;
        // Family and length are both checked before the cast, so a short or foreign entry is
        // skipped and never read as an address.
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            endpoint.family = Family::IPv6;
            std::memcpy(endpoint.bytes, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
        } else if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(endpoint.bytes, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr, 4);
        } else {
            continue;
        }
        out->push_back(endpoint);
    }
    freeaddrinfo(answer);
    // An answer whose entries were all skipped counts as unresolved.
    return out->empty() ? -kErrInvalid : 0;
}

}  // namespace plat
