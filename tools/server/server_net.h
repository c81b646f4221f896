// The service's operating-system layer: listening, accepted connections,
// stop signals and the clock text. Every OS call of the server is in the
// file that implements this (server_net_posix.cpp, server_net_win32.cpp);
// the rest is portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "rovuzozivoze/deadline.h"
#include "rovuzozivoze/platform.h"

namespace server::net {

using Clock = plat::Clock;

enum class IoStatus { Done, PeerClosed, TimedOut, Stopped, Failed };

// Makes SIGINT and SIGTERM (on Windows: the console's Ctrl-C, Ctrl-Break and
// close events) request a stop instead of ending the process; from then on
// every wait below returns at once. Needs plat::StartSockets first. "" or
// the reason.
std::string InstallStopHandlers();
bool StopRequested();
// Pauses `ms` milliseconds; false, early, when a stop is requested.
bool PauseUnlessStopped(int ms);

// The local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

// Sole owner of one accepted connection; destruction closes it.
class Connection {
public:
    Connection(std::intptr_t handle, std::string peer);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Peer() const { return m_peer; }  // "ADDR:PORT"
    // Reads exactly `size` bytes unless the peer closes, the deadline
    // passes, a stop is requested or the connection fails. *got: bytes read.
    IoStatus ReadExact(std::uint8_t* data, std::size_t size, Clock::time_point deadline, std::size_t* got);
    // Passes every byte to the connection (waits only when it is full).
    IoStatus WriteAll(std::span<const std::uint8_t> bytes);
    // Sends the end of the stream, drops what the peer still sends until it
    // closes (or until `deadline`, or a stop), then closes.
    void CloseInOrder(Clock::time_point deadline);
    // Sends nothing and drops what the peer sends until it closes (or a
    // stop), then closes.
    void HoldUntilClosed();
    // Closes at once so that the peer sees a reset.
    void Reset();

private:
    std::intptr_t m_handle;
    std::string m_peer;
};

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds to `address`:`port` (0: any free port) and listens. "" or the reason.
    std::string Open(const plat::Ipv4Address& address, std::uint16_t port);
    std::uint16_t Port() const { return m_port; }
    // Waits for the next connection. nullptr when a stop is requested, or
    // when accepting failed, with the reason in *error (the caller goes on).
    std::unique_ptr<Connection> Accept(std::string* error);

private:
    std::intptr_t m_handle = -1;
    std::uint16_t m_port = 0;
};

}  // namespace server::net
