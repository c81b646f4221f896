// SPDX-License-Identifier: MIT
// Host-name resolution of the platform layer, the same on every back end:
// getaddrinfo is thread-safe on POSIX and on Windows Sockets alike.
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/platform_sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

namespace {

// The error of a failed getaddrinfo: a system failure keeps its own number
// (out of descriptors, out of memory), anything else is the resolver's.
Error ResolverFailure(int rc) {
#ifdef EAI_SYSTEM
    // Here rc says only that the cause is in errno, so errno is read before any other call can
    // overwrite it.
    if (rc == EAI_SYSTEM) return Error::System(errno);
#endif
    if (rc == EAI_MEMORY) return Error::System(kErrNoMemory);
    return Error::Resolver(rc);
}

// "[::1]" and "[fe80::1%lo]", the form addresses are shown in, name the
// address inside the brackets.
std::string Unbracketed(const std::string& host) {
    // The size test keeps front() off an empty string and size() - 2 from wrapping around. "[]"
    // becomes an empty name, which ResolveAll refuses.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

// Brackets are not stripped here, unlike in ResolveAll. On failure the output is left unwritten.
Error ResolveIPv4(const std::string& host, Ipv4Address* out) {
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        std::memcpy(out->octets, &numeric.s_addr, 4);
        return {};
    }
    if (host.empty()) return Error::Resolver(EAI_NONAME);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (rc != 0) return ResolverFailure(rc);
    if (answer == nullptr) return Error::Resolver(EAI_NONAME);
    // The AF_INET hint makes this cast valid. Only the first answer is used, and it is copied out
    // before the list is freed.
    const auto* first = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    std::memcpy(out->octets, &first->sin_addr.s_addr, 4);
    freeaddrinfo(answer);
    return {};
}

// The family is not set, so this relies on a new Endpoint being IPv4, as ResolveAll does.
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
    if (inet_ntop(v6 ? AF_INET6 : AF_INET, source, address, sizeof address) == nullptr) address[0] = '\0';
    const std::string zone = v6 && scope != 0 ? sockets::ZoneText(scope) : std::string();
    // Beyond the address, the longest form adds 41 characters: two brackets, a percent sign, 32 of
    // zone, a colon and five port digits.
    char text[INET6_ADDRSTRLEN + 64];
    if (!v6) {
        std::snprintf(text, sizeof text, "%s:%u", address, static_cast<unsigned>(port));
    } else if (zone.empty()) {
        std::snprintf(text, sizeof text, "[%s]:%u", address, static_cast<unsigned>(port));
    } else {
        // The zone is cut to 32 characters to fit the buffer. For example, fe80::1 with zone lo
        // and port 80 gives "[fe80::1%lo]:80".
        std::snprintf(text, sizeof text, "[%s%%%.32s]:%u", address, zone.c_str(), static_cast<unsigned>(port));
    }
    return text;
}

bool IsAddressLiteral(const std::string& host) {
    const std::string bare = Unbracketed(host);
    std::uint8_t scratch[16];
    if (inet_pton(AF_INET, bare.c_str(), scratch) == 1) return true;
    // A zone ("%lo", "%1") follows the address itself.
    const std::string address = bare.substr(0, bare.find('%'));
    return inet_pton(AF_INET6, address.c_str(), scratch) == 1;
}

// The list is cleared first, so every error returned leaves it empty. Answers keep the resolver's
// order, and duplicates are not removed.
Error ResolveAll(const std::string& host, FamilyFilter filter, std::uint16_t port, std::vector<Endpoint>* out) {
    out->clear();
    const std::string bare = Unbracketed(host);
    if (bare.empty()) return Error::Resolver(EAI_NONAME);
    // A literal without a zone is its own one address: no look-up.
    Endpoint literal;
    literal.port = port;
    if (filter != FamilyFilter::IPv6Only && inet_pton(AF_INET, bare.c_str(), literal.bytes) == 1) {
        out->push_back(literal);
        return {};
    }
    // "fe80::1%lo" does not parse here and goes on to getaddrinfo, which turns the zone into a
    // scope number.
    if (filter != FamilyFilter::IPv4Only && inet_pton(AF_INET6, bare.c_str(), literal.bytes) == 1) {
        literal.family = Family::IPv6;
        out->push_back(literal);
        return {};
    }
    addrinfo hints{};
    hints.ai_family = filter == FamilyFilter::IPv4Only ? AF_INET : filter == FamilyFilter::IPv6Only ? AF_INET6 : AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answer = nullptr;
    const int rc = getaddrinfo(bare.c_str(), nullptr, &hints, &answer);
    if (rc != 0) return ResolverFailure(rc);
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
        Endpoint endpoint;
        endpoint.port = port;
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            endpoint.family = Family::IPv6;
            std::memcpy(endpoint.bytes, &v6->sin6_addr, 16);
            endpoint.scope = v6->sin6_scope_id;
        } else if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(endpoint.bytes, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr, 4);
        } else {
            continue;
        }
        // The list belongs to the C library and has no destructor, so it must be freed by hand if
        // push_back runs out of memory.
        try {
            out->push_back(endpoint);
        } catch (...) {
            freeaddrinfo(answer);
            throw;
        }
    }
    freeaddrinfo(answer);
    // Entries of other families were skipped above, so a successful look-up can still yield
    // nothing, which is reported as an unknown name.
    return out->empty() ? Error::Resolver(EAI_NONAME) : Error{};
}

}  // namespace plat
