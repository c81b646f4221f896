// SPDX-License-Identifier: MIT
#include "server/connection.h"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rovuzozivoze/protocol.h"
#include "server/fault_mode.h"
#include "server/request_frame.h"
#include "server/request_wording.h"
#include "server/server_log.h"

namespace server {

namespace {

using std::chrono::milliseconds;

// How much of a refused frame the log shows.
constexpr std::size_t kLoggedPrefix = 32;
// The first receive takes up to this much: a request of ordinary size in
// one system call, without a whole largest frame per waiting connection.
constexpr std::size_t kFirstRead = 512;
// How long an answered client may take to close its end.
constexpr milliseconds kCloseWait{2000};

// Closes the socket when `limit` passes before Disarm, which ends the
// pending read or write with operation_aborted and sets deadlinePassed.
void Arm(const std::shared_ptr<Connection>& connection, milliseconds limit) {
    const unsigned round = ++connection->deadlineRound;
    connection->deadline.expires_after(limit);
    // The handler keeps the connection alive: it may already be queued when
    // the coroutine ends.
    connection->deadline.async_wait([connection, round](const asio::error_code& error) {
        if (error || round != connection->deadlineRound || connection->stopping) return;
        connection->deadlinePassed = true;
        asio::error_code ignored;
        connection->socket.close(ignored);
    });
}

void Disarm(Connection& connection) {
    ++connection.deadlineRound;
    connection.deadline.cancel();
}

void Refuse(Connection& connection, Journal& journal, std::span<const std::uint8_t> frame,
            std::optional<std::uint32_t> type, const std::string& problem) {
    const std::string bytes = frame.empty() ? "" : " (" + HexPrefix(frame, kLoggedPrefix) + ")";
    LogLine(connection.peer + " bad request: " + problem + bytes + "; closing");
    if (journal.IsOpen()) journal.Write(MalformedEntry(connection.peer, frame, type, problem));
}

// The largest frame a client can announce: a receive of this much takes
// any request in one system call.
constexpr std::size_t kLargestFrame = sim::SIM_HEADER_SIZE + 0xFFFF;

// Appends what has arrived, up to `limit` bytes, to `frame` without
// waiting (would_block in `error` when nothing has). The bytes land on the
// stack first, so that `frame` grows by what came and never holds room for
// bytes a client has only announced.
void ReceiveArrived(asio::ip::tcp::socket& socket, std::vector<std::uint8_t>& frame, std::size_t limit,
                    asio::error_code& error) {
    std::uint8_t arrived[kLargestFrame];
    const std::size_t got = socket.read_some(asio::buffer(arrived, std::min(limit, sizeof arrived)), error);
    frame.insert(frame.end(), arrived, arrived + got);
}

// Reads onto the end of `frame` until the part of `size` bytes, of which
// `already` have come, is complete; with `atMost` above the bytes missing,
// whatever more has arrived too (up to `atMost`), so that a small request
// takes one receive. "" when the part came whole; else why not (empty
// `stopped` aside: set when the service stops, which is no fault of the
// client's).
asio::awaitable<std::string> ReadPart(Connection& connection, std::vector<std::uint8_t>& frame, std::size_t size,
                                      std::size_t already, std::size_t atMost, const char* part, int readLimitMs,
                                      bool* stopped) {
    const std::size_t missing = size - already;
    const std::size_t limit = std::max(missing, atMost);
    const std::size_t start = frame.size();
    asio::error_code error;
    while (frame.size() - start < missing) {
        ReceiveArrived(connection.socket, frame, limit - (frame.size() - start), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            // Everything that had come is read, so the next arrival is a
            // new readiness event (the loop's polling is edge-triggered).
            co_await connection.socket.async_wait(asio::socket_base::wait_read,
                                                  asio::redirect_error(asio::use_awaitable, error));
        }
        if (error) break;
    }
    const std::size_t got = frame.size() - start;
    if (got >= missing) co_return "";
    if (connection.stopping) {
        *stopped = true;
        co_return "";
    }
    const std::string progress = std::to_string(already + got) + " of " + std::to_string(size) + " " + part + " bytes";
    if (connection.dropped) co_return "dropped after " + progress + " to make room: out of descriptors";
    if (error == asio::error::eof) co_return "the client closed after " + progress;
    if (connection.deadlinePassed) co_return "incomplete after " + std::to_string(readLimitMs) + " ms: " + progress;
    co_return "the connection failed after " + progress;
}

// Sends the planned bytes, one at a time when the plan has gaps.
asio::awaitable<void> SendReply(Connection& connection, const ReplyPlan& plan) {
    asio::error_code error;
    if (plan.gapMs > 0) {
        for (std::size_t i = 0; i < plan.bytes.size() && !error; ++i) {
            if (i > 0) {
                connection.pause.expires_after(milliseconds(plan.gapMs));
                co_await connection.pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
                if (error || connection.stopping) co_return;
            }
            co_await asio::async_write(connection.socket, asio::buffer(&plan.bytes[i], 1),
                                       asio::redirect_error(asio::use_awaitable, error));
        }
    } else {
        co_await asio::async_write(connection.socket, asio::buffer(plan.bytes),
                                   asio::redirect_error(asio::use_awaitable, error));
    }
    if (error && !connection.stopping) {
        LogLine(connection.peer + " the client went away before the whole reply was sent");
    }
}

// Drops what the client still sends until it closes (or the socket is
// closed under the read).
asio::awaitable<void> DrainUntilClosed(Connection& connection) {
    std::uint8_t scratch[512];
    asio::error_code error;
    while (!error) {
        co_await connection.socket.async_read_some(asio::buffer(scratch),
                                                   asio::redirect_error(asio::use_awaitable, error));
    }
}

// Whichever way a connection's coroutine ends, its timers end with it (a
// pending one would keep the connection, and the event loop, alive) and
// the socket closes.
struct EndOfConnection {
    Connection& connection;
    ~EndOfConnection() {
        Disarm(connection);
        connection.pause.cancel();
        asio::error_code ignored;
        connection.socket.close(ignored);
    }
};

asio::awaitable<void> Serve(std::shared_ptr<Connection> connection, const ServerConfig& config, Journal& journal) {
    Connection& c = *connection;
    const EndOfConnection end{c};
    Arm(connection, milliseconds(config.readLimitMs));
    asio::error_code error;
    // Receives that return what has come instead of waiting (see ReadPart);
    // Asio's own waits then need no mode change of their own.
    c.socket.non_blocking(true, error);
    if (error) {
        Refuse(c, journal, {}, std::nullopt,
               "the connection failed after 0 of " + std::to_string(sim::SIM_HEADER_SIZE) + " header bytes");
        co_return;
    }
    std::vector<std::uint8_t> frame;
    bool stopped = false;
    c.waiting = true;
    // The header, and in the same receive whatever of the body has come.
    std::string problem =
        co_await ReadPart(c, frame, sim::SIM_HEADER_SIZE, 0, kFirstRead, "header", config.readLimitMs, &stopped);
    if (stopped) co_return;
    if (!problem.empty()) {
        Refuse(c, journal, frame, std::nullopt, problem);
        co_return;
    }
    const FrameHeader header = ReadHeader(frame);
    problem = CheckHeader(header);
    const bool headerRefused = !problem.empty();
    const std::size_t frameSize = sim::SIM_HEADER_SIZE + header.bodyLength;
    if (problem.empty() && frame.size() < frameSize) {
        problem = co_await ReadPart(c, frame, header.bodyLength, frame.size() - sim::SIM_HEADER_SIZE, 0, "body",
                                    config.readLimitMs, &stopped);
        if (stopped) co_return;
    }
    // A refused header is all of the frame that is judged; bytes past the
    // frame are the client's excess, not part of it.
    const std::size_t judged = headerRefused ? sim::SIM_HEADER_SIZE : frameSize;
    if (frame.size() > judged) frame.resize(judged);
    c.waiting = false;
    Disarm(c);
    Request request;
    if (problem.empty()) problem = DecodeRequest(frame, &request);
    if (!problem.empty()) {
        Refuse(c, journal, frame, header.type, problem);
        co_return;
    }

    const std::int32_t value = request.type == sim::MSG_REMOTE_REQ ? config.value.value_or(request.selector)
                                                                   : (config.refuse ? 1 : 0);
    const ReplyPlan plan = PlanReply(request.type, value, config.fault);
    std::string line = c.peer + " " + DescribeRequest(request);
    if (config.logFrames) line += " frame=[" + HexPrefix(frame, frame.size()) + "]";
    LogLine(line + " " + DescribeReply(plan, config.fault));
    if (journal.IsOpen()) journal.Write(AnsweredEntry(c.peer, frame, request, plan.bytes, config.fault));

    co_await SendReply(c, plan);
    if (c.stopping) co_return;
    asio::error_code ignored;
    switch (plan.end) {
        case ReplyEnd::Close:
            // The end of the stream first; the client's own close (or the
            // wait's end) releases the connection.
            c.socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            Arm(connection, kCloseWait);
            c.waiting = true;
            co_await DrainUntilClosed(c);
            Disarm(c);
            break;
        case ReplyEnd::Reset:
            // Linger on, time 0: the close discards the connection with a reset.
            c.socket.set_option(asio::socket_base::linger(true, 0), ignored);
            break;
        case ReplyEnd::Hold:
            co_await DrainUntilClosed(c);
            break;
    }
}

}  // namespace

void Connection::Stop() {
    stopping = true;
    asio::error_code ignored;
    socket.close(ignored);
    deadline.cancel();
    pause.cancel();
}

void Connection::Drop() {
    dropped = true;
    asio::error_code ignored;
    socket.close(ignored);
}

asio::awaitable<void> ServeConnection(std::shared_ptr<Connection> connection, const ServerConfig& config,
                                      Journal& journal) {
    try {
        co_await Serve(connection, config, journal);
    } catch (const std::exception& e) {
        LogLine(connection->peer + " connection abandoned: " + e.what());
    } catch (...) {
        LogLine(connection->peer + " connection abandoned");
    }
}

}  // namespace server
