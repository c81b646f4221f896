/* SPDX-License-Identifier: MIT */
// The service's event loop: one listener, every connection a coroutine on
// one thread, and SIGINT/SIGTERM (on Windows also Ctrl-Break) ending it all.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "rovuzozivoze/platform.h"
#include "server/connection.h"
#include "server/journal.h"
#include "server/server_config.h"

namespace server {

class Service {
public:
    Service(const ServerConfig& config, Journal& journal);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Makes the stop signals end the service instead of the process, then
    // binds to `address`:`port` (0: any free port) and listens. "" or the
    // reason.
    std::string Open(const plat::Ipv4Address& address, std::uint16_t port);
    std::uint16_t Port() const { return m_port; }
    // Serves until a stop signal, then ends every connection and returns.
    void Run();

private:
    asio::awaitable<void> AcceptLoop();
    asio::awaitable<void> Serve(std::shared_ptr<Connection> connection);
    void Stop();
    // Drops the connection that has waited longest for its client; false
    // when none waits.
    bool DropOldestWaiting();
    // Logs a failed accept, at most once a second, with how often it failed
    // and how many connections were dropped since the line before.
    void ReportAcceptFailure(const asio::error_code& error, bool dropped);

    const ServerConfig& m_config;
    Journal& m_journal;
    asio::io_context m_loop{1};  // one thread: nothing is shared between threads
    asio::ip::tcp::acceptor m_acceptor{m_loop};
    asio::signal_set m_signals{m_loop};
    asio::steady_timer m_acceptPause{m_loop};
    std::list<std::weak_ptr<Connection>> m_live;  // the connections being served
    std::uint16_t m_port = 0;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastAcceptReport{};
    bool m_acceptReported = false;
    unsigned long m_failedAccepts = 0;   // since the last report
    unsigned long m_droppedWaiting = 0;  // since the last report
};

}  // namespace server
