/* SPDX-License-Identifier: MIT */
// The service's connections and listener, on the library's platform layer,
// with every wait also ending on a stop request. The stop handlers and the
// clock text are the service's own operating-system calls (server_stop_posix.cpp,
// server_stop_win32.cpp); everything else here is portable.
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
// A handle that becomes readable, and stays so, once a stop is requested
// (kInvalidSocket before InstallStopHandlers).
plat::SocketHandle StopWakeHandle();
// Pauses `ms` milliseconds; false, early, when a stop is requested.
bool PauseUnlessStopped(int ms);

// The local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

// One accepted connection; destruction closes it.
class Connection {
public:
    Connection() = default;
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
    friend class Listener;
    IoStatus Wait(bool forWrite, Clock::time_point deadline);
    void DrainUntilClosed(Clock::time_point deadline);

    plat::CStreamSocket m_socket;
    std::string m_peer;
};

class Listener {
public:
    // Binds to `address`:`port` (0: any free port) and listens. "" or the reason.
    std::string Open(const plat::Ipv4Address& address, std::uint16_t port);
    std::uint16_t Port() const { return m_socket.Port(); }
    // Waits for the next connection. nullptr when a stop is requested, or
    // when accepting failed, with the reason in *error (the caller goes on).
    std::unique_ptr<Connection> Accept(std::string* error);

private:
    plat::CListenSocket m_socket;
};

}  // namespace server::net
