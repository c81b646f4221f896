// SPDX-License-Identifier: MIT
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <cstdlib>
#include <string>

#include "rovuzozivoze/protocol.h"

namespace testing_support {

namespace {

// Reads exactly `size` bytes within `ms`; false on close, error or time-out.
bool ReadExact(int fd, std::uint8_t* data, std::size_t size, int ms) {
    // One deadline covers the whole read, so a client that trickles single bytes cannot stretch it
    // beyond `ms`. A size of 0 succeeds at once without touching the socket, as for a frame with
    // an empty body.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // This must come before the poll, because a negative time-out there would wait without
        // limit.
        if (left <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // TCP may deliver fewer bytes than asked for, so the loop goes on with the rest. When the
        // client has closed, poll reports the socket ready and recv gives 0, which ends the read
        // as a failure.
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SendAll(int fd, const Bytes& bytes, int flags = 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it,
        // SIGPIPE would by default end the whole test process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client went away: nothing more to play
        sent += static_cast<std::size_t>(n);
    }
}

// Reads and drops bytes until the client closes (or 10 s pass).
void DrainUntilClosed(int fd) {
    std::uint8_t scratch[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop check its deadline even when the client stays
        // silent.
        const int ready = poll(&entry, 1, 100);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

}  // namespace

// The piece sizes must not add up to more than `bytes` holds, and bytes beyond their sum are not
// sent. Sizes {2, 2, 2, 2, 2} with 200 ms give five sends and four pauses, so the last piece
// leaves about 800 ms after the first.
Script SendInPieces(const Bytes& bytes, const std::vector<std::size_t>& pieces, int ms) {
    Script script;
    std::size_t at = 0;
    for (std::size_t size : pieces) {
        if (at > 0) script.push_back(Pause(ms));
        script.push_back(Send(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + size))));
        at += size;
    }
    return script;
}

namespace {

// 127.0.0.1 or [::1] (or, with `linkLocal`, that address of the loopback
// device) at `port`; the address's length.
socklen_t LoopbackAddress(std::uint16_t port, bool ipv6, const char* linkLocal, sockaddr_storage* storage) {
    *storage = sockaddr_storage{};
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        if (linkLocal != nullptr) {
            inet_pton(AF_INET6, linkLocal, &address->sin6_addr);
            // A link-local address is only meaningful together with its interface, so bind and
            // connect need the scope id.
            address->sin6_scope_id = if_nametoindex("lo");
        }
        address->sin6_port = htons(port);
        return sizeof *address;
    }
    auto* address = reinterpret_cast<sockaddr_in*>(storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons(port);
    return sizeof *address;
}

}  // namespace

// The script is captured by value and handed out afresh for each connection, so every client meets
// the same steps from the beginning.
ScriptedPeer::ScriptedPeer(std::uint16_t port, Script script, PeerOptions options)
    : ScriptedPeer(port, [script](const Bytes&) { return script; }, options) {}

ScriptedPeer::ScriptedPeer(std::uint16_t port, Responder responder, PeerOptions options)
    : m_responder(std::move(responder)), m_options(options) {
    // Non-blocking, so that several servers can poll the one listener and
    // the one that loses the race for a connection goes back to polling.
    m_listener = socket(m_options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0) throw std::runtime_error("peer: socket failed");
    const int on = 1;
    // Connections of an earlier peer may still be in TIME_WAIT on this port, and without this
    // option they could make the bind fail.
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (m_options.receiveBuffer > 0) {
        // Set on the listener so that accepted connections start with it.
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer, sizeof m_options.receiveBuffer);
    }
    sockaddr_storage storage{};
    const socklen_t length = LoopbackAddress(port, m_options.ipv6, m_options.linkLocal, &storage);
    // ::1 only, never the IPv4 side through a mapped address.
    if (m_options.ipv6) setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(m_listener, m_options.backlog) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        close(m_listener);
        throw std::runtime_error(std::string("peer: cannot listen on ") + (m_options.ipv6 ? "[::1]:" : "127.0.0.1:") +
                                 std::to_string(port));
    }
    // The threads start last, when the listener and options are ready. Clients can already connect
    // once the constructor returns, even during a start delay, since the kernel queues them.
    for (int i = 0; i < std::max(1, m_options.servers); ++i) m_threads.emplace_back([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() { Stop(); }

// The threads are joined before the listener is closed, so none of them polls a closed or reused
// descriptor. A script in progress plays to its end, so this can last as long as its pauses.
// Calling it again does nothing, which lets the destructor follow an explicit call.
void ScriptedPeer::Stop() {
    m_stop = true;
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
}

std::vector<Bytes> ScriptedPeer::Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void ScriptedPeer::Run() {
    const auto start = std::chrono::steady_clock::now();
    while (!m_stop && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(m_options.startDelayMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (!m_stop) {
        pollfd entry{m_listener, POLLIN, 0};
        // The short time-out bounds how long an idle thread takes to notice m_stop.
        if (poll(&entry, 1, 20) <= 0) continue;
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before anything is read, so connections without a complete request count too.
        ++m_connections;
        Serve(fd);
    }
}

void ScriptedPeer::Serve(int fd) {
    Bytes request;
    if (m_options.readRequest) {
        request.resize(6);
        if (ReadExact(fd, request.data(), 6, 10000)) {
            // The first 6 bytes tell the body's length. A header of 00 00 00 01 00 11 announces 17
            // more bytes, a frame of 23 in all.
            const std::size_t body = sim::BodyLength(request);
            request.resize(6 + body);
            if (ReadExact(fd, request.data() + 6, body, 10000) && m_options.keepRequests) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
        }
    }
    // The responder runs even when the read failed or was skipped: it then gets an empty request,
    // or one with zeros where bytes are missing. With several servers it may be called from
    // several threads at once, without a lock.
    for (const PeerStep& step : m_responder(request)) {
        switch (step.kind) {
            case PeerStep::Kind::Send:
                SendAll(fd, step.bytes);
                break;
            case PeerStep::Kind::SendUrgent:
                SendAll(fd, step.bytes, MSG_OOB);
                break;
            case PeerStep::Kind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case PeerStep::Kind::Reset: {
                // Lingering for zero seconds makes close drop unsent data and send a reset instead
                // of an orderly end.
                const linger abort{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                close(fd);
                return;
            }
            case PeerStep::Kind::HalfClose:
                shutdown(fd, SHUT_WR);
                break;
            case PeerStep::Kind::AwaitClose:
                DrainUntilClosed(fd);
                close(fd);
                return;
            case PeerStep::Kind::Close:
                close(fd);
                return;
        }
    }
    // A script that runs out of steps closes the connection just as an explicit Close does.
    close(fd);
}

void AddLinkLocalToLoopback(const char* address) {
    // nodad: usable at once, without duplicate address detection.
    const std::string command = std::string("ip -6 addr add ") + address + "/64 dev lo nodad";
    // The command also fails when the address is already assigned, so a second call with the same
    // one throws.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run: " + command);
}

void OccupyBacklog(std::uint16_t port, bool ipv6) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("backlog: socket failed");
    sockaddr_storage storage{};
    const socklen_t length = LoopbackAddress(port, ipv6, nullptr, &storage);
    // A whole frame lets Serve read this connection without waiting once it is accepted. It is
    // then counted and recorded like any other request.
    const Bytes request = Frame(1, 12, Bytes(12, 0));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
                    send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    // Closing does not free the place: the finished connection stays in the listener's queue until
    // the peer accepts it.
    close(fd);
    if (!ok) throw std::runtime_error("backlog: cannot occupy port " + std::to_string(port));
}

}  // namespace testing_support
