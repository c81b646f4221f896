/* SPDX-License-Identifier: MIT */
// One connection from accept to close, as a coroutine on the service's
// event loop: read one request frame within the read limit, log it, answer
// it (or misbehave as configured), close.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <string>

#include "server/journal.h"
#include "server/server_config.h"

namespace server {

// What the coroutine and the timers that may end its waits share.
struct Connection {
    Connection(asio::ip::tcp::socket accepted, std::string peerText)
        : socket(std::move(accepted)), deadline(socket.get_executor()), pause(socket.get_executor()),
          peer(std::move(peerText)) {}

    // Ends the connection at once (the service stops): closes the socket
    // and cancels every wait, which the coroutine sees as the stop.
    void Stop();
    // Ends a connection that waits for its client (`waiting`) to give its
    // descriptor to a new one; the coroutine logs the request as refused.
    void Drop();

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;  // the read limit, then the wait for the client's close
    asio::steady_timer pause;     // the gaps of the split and slow faults
    std::string peer;             // "ADDR:PORT"
    bool stopping = false;
    bool deadlinePassed = false;
    bool waiting = false;         // waits for the client's request, or for its close after the reply
    bool dropped = false;
    unsigned deadlineRound = 0;   // which arming a deadline's handler belongs to
};

// Serves `connection` to its end; logs (and journals) every request and
// every frame it refuses. Never throws.
asio::awaitable<void> ServeConnection(std::shared_ptr<Connection> connection, const ServerConfig& config,
                                      Journal& journal);

}  // namespace server
