/* SPDX-License-Identifier: MIT */
// A scripted stand-in for the service: listens on 127.0.0.1, records each
// request frame and answers with a script of sends, pauses, closes and
// resets. Connections are served one at a time, in order of arrival, unless
// PeerOptions::servers asks for several served side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/bytes.h"

namespace testing_support {

struct PeerStep {
    enum class Kind { Send, SendUrgent, Pause, Close, Reset, HalfClose, AwaitClose };
    Kind kind;
    Bytes bytes;
    int ms = 0;
};

using Script = std::vector<PeerStep>;

inline PeerStep Send(Bytes bytes) { return {PeerStep::Kind::Send, std::move(bytes), 0}; }
// Sent as urgent (out-of-band) data: the client's normal receive does not
// return it.
inline PeerStep SendUrgent(Bytes bytes) { return {PeerStep::Kind::SendUrgent, std::move(bytes), 0}; }
inline PeerStep Pause(int ms) { return {PeerStep::Kind::Pause, {}, ms}; }
inline PeerStep CloseNow() { return {PeerStep::Kind::Close, {}, 0}; }
// Close with SO_LINGER 0: the client sees a connection reset.
inline PeerStep ResetNow() { return {PeerStep::Kind::Reset, {}, 0}; }
// Shut down the sending side only: the client sees the end of the stream
// while the peer keeps the connection (a later reset then reaches a client
// in CLOSE_WAIT, whose next send fails with EPIPE).
inline PeerStep HalfClose() { return {PeerStep::Kind::HalfClose, {}, 0}; }
// Drop whatever the client sends until it closes, then close: the client
// closes first, so its end (and its local port) goes through TIME_WAIT.
inline PeerStep AwaitClientClose() { return {PeerStep::Kind::AwaitClose, {}, 0}; }
// `bytes` sent in pieces of `pieces` sizes, with `ms` between them.
Script SendInPieces(const Bytes& bytes, const std::vector<std::size_t>& pieces, int ms);

struct PeerOptions {
    bool readRequest = true;  // false: never read anything (the client's send must stall)
    int receiveBuffer = 0;    // SO_RCVBUF for accepted connections; 0 keeps the default
    int servers = 1;          // connections served at the same time, each on its own thread
    int backlog = 512;        // listen() backlog; 0 lets a single connection wait unaccepted
    int startDelayMs = 0;     // nothing is accepted before this (connections queue or stall)
    bool keepRequests = true; // false: Requests() stays empty (long runs keep memory flat)
    bool ipv6 = false;        // listen on [::1] instead of 127.0.0.1
    // With ipv6: listen on this link-local address of the loopback device
    // (see AddLinkLocalToLoopback) instead of [::1].
    const char* linkLocal = nullptr;
};

// Gives the sandbox's loopback device the link-local address `address`
// (e.g. "fe80::1"); fails the running test (via an exception) when it cannot.
void AddLinkLocalToLoopback(const char* address);

class ScriptedPeer {
public:
    using Responder = std::function<Script(const Bytes& request)>;

    ScriptedPeer(std::uint16_t port, Script script, PeerOptions options = {});
    ScriptedPeer(std::uint16_t port, Responder responder, PeerOptions options = {});
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Stops accepting, finishes the connection in hand and joins.
    void Stop();
    // The request frames received so far, in order (complete ones only).
    std::vector<Bytes> Requests();
    int Connections() const { return m_connections.load(); }

private:
    void Run();
    void Serve(int fd);

    Responder m_responder;
    PeerOptions m_options;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<Bytes> m_requests;
    std::vector<std::thread> m_threads;
};

// A connection to 127.0.0.1:`port` that takes the single place of a
// backlog-0 listener, so that the next connect's SYN is dropped and only its
// retransmission (about a second later, once the peer has accepted this
// one) gets through.
void OccupyBacklog(std::uint16_t port, bool ipv6 = false);

}  // namespace testing_support
