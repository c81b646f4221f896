/* SPDX-License-Identifier: MIT */
// The service's event loop: one listener, every connection a coroutine on
// one thread, and SIGINT/SIGTERM (on Windows also Ctrl-Break) ending it all.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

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
    // binds to each of `addresses` (their port, or for 0 any free port, the
    // same for all) and listens. "" or the reason, naming the address.
    std::string Open(const std::vector<plat::Endpoint>& addresses);
    std::uint16_t Port() const { return m_port; }
    // "127.0.0.1:47001", "[::1]:47001, 127.0.0.1:47001": where it listens.
    std::string ListeningText() const;
    // Serves until a stop signal, then ends every connection and returns.
    void Run();
    // Called before Run: SIGINT, SIGTERM and SIGHUP go to `forward` (on the
    // loop's thread) instead of stopping the service, which then serves
    // until StopSoon.
    std::string ForwardSignals(std::function<void(int)> forward);
    // Ends the service as a stop signal would; safe from any thread.
    void StopSoon();

private:
    // One listening socket and the rest between its failed accepts.
    struct Listener {
        explicit Listener(asio::io_context& loop) : acceptor(loop), pause(loop) {}
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer pause;
        std::string text;  // its address and port
    };

    asio::awaitable<void> AcceptLoop(Listener& listener);
    asio::awaitable<void> Serve(std::shared_ptr<Connection> connection);
    void Stop();
    void WaitForSignal();
    // Drops the connection that has waited longest for its client; false
    // when none waits.
    bool DropOldestWaiting();
    // Logs a failed accept, at most once a second, with how often it failed
    // and how many connections were dropped since the line before.
    void ReportAcceptFailure(const asio::error_code& error, bool dropped);

    const ServerConfig& m_config;
    Journal& m_journal;
    asio::io_context m_loop{1};  // one thread: nothing is shared between threads
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::size_t m_acceptLoops = 0;  // running: the last to end ends the signal wait
    asio::signal_set m_signals{m_loop};
    std::function<void(int)> m_forward;  // none: a signal stops the service
    std::list<std::weak_ptr<Connection>> m_live;  // the connections being served
    std::uint16_t m_port = 0;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastAcceptReport{};
    bool m_acceptReported = false;
    unsigned long m_failedAccepts = 0;   // since the last report
    unsigned long m_droppedWaiting = 0;  // since the last report
};

}  // namespace server
