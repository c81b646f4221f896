// SPDX-License-Identifier: MIT
#include "server/connection_handler.h"

#include <chrono>
#include <vector>

#include "rovuzozivoze/protocol.h"
#include "server/fault_mode.h"
#include "server/request_frame.h"
#include "server/request_wording.h"
#include "server/server_log.h"

namespace server {

namespace {

// How much of a refused frame the log shows.
constexpr std::size_t kLoggedPrefix = 32;
// How long an answered client may take to close its end.
constexpr auto kCloseWait = std::chrono::seconds(2);

// Reads `size` more bytes onto the end of `frame`; false (after logging why)
// when they do not all arrive.
bool ReadPart(net::Connection& connection, std::vector<std::uint8_t>& frame, std::size_t size, const char* part,
              net::Clock::time_point deadline, int readLimitMs) {
    // The frame grows before the read so that the bytes land directly behind those already there;
    // the body thus follows the header in one buffer.
    const std::size_t start = frame.size();
    frame.resize(start + size);
    std::size_t got = 0;
    const net::IoStatus status = connection.ReadExact(frame.data() + start, size, deadline, &got);
    // Cuts off the part that never came; otherwise the log would show the zeros from the resize as
    // if the client had sent them.
    frame.resize(start + got);
    if (status == net::IoStatus::Done) return true;
    // The service is stopping, which is no fault of the client's, so no bad request is logged.
    if (status == net::IoStatus::Stopped) return false;
    // Counts this part only, while the hex text below starts at the beginning of the frame, header
    // included.
    const std::string progress = std::to_string(got) + " of " + std::to_string(size) + " " + part + " bytes";
    const std::string bytes = frame.empty() ? "" : " (" + HexPrefix(frame, kLoggedPrefix) + ")";
    std::string what;
    switch (status) {
        case net::IoStatus::PeerClosed: what = "the client closed after " + progress; break;
        case net::IoStatus::TimedOut:
            what = "incomplete after " + std::to_string(readLimitMs) + " ms: " + progress;
            break;
        default: what = "the connection failed after " + progress; break;
    }
    LogLine(connection.Peer() + " bad request: " + what + bytes + "; closing");
    return false;
}

// With a gap the reply goes out byte by byte, pausing before each byte but the first: 10 bytes at
// 50 ms take at least 450 ms. Without one it goes to a single WriteAll. The first failed write
// ends the loop, and a stop ends it without a log line.
void SendReply(net::Connection& connection, const ReplyPlan& plan) {
    net::IoStatus status = net::IoStatus::Done;
    if (plan.gapMs > 0) {
        for (std::size_t i = 0; i < plan.bytes.size() && status == net::IoStatus::Done; ++i) {
            if (i > 0 && !net::PauseUnlessStopped(plan.gapMs)) return;
            status = connection.WriteAll(std::span(plan.bytes).subspan(i, 1));
        }
    } else {
        status = connection.WriteAll(plan.bytes);
    }
    if (status != net::IoStatus::Done && status != net::IoStatus::Stopped) {
        LogLine(connection.Peer() + " the client went away before the whole reply was sent");
    }
}

void Serve(net::Connection& connection, const ServerConfig& config) {
    // One fixed point in time covers header and body together. With a limit of 5000 ms, a header
    // that took 4000 leaves the body 1000.
    const net::Clock::time_point deadline = net::Clock::now() + std::chrono::milliseconds(config.readLimitMs);
    std::vector<std::uint8_t> frame;
    if (!ReadPart(connection, frame, sim::SIM_HEADER_SIZE, "header", deadline, config.readLimitMs)) return;
    const FrameHeader header = ReadHeader(frame);
    // Must come before the body is read: bodyLength is the client's own number, and ReadPart sizes
    // the buffer by it.
    const std::string headerProblem = CheckHeader(header);
    if (!headerProblem.empty()) {
        LogLine(connection.Peer() + " bad request: " + headerProblem + " (" + HexPrefix(frame, kLoggedPrefix) +
                "); closing");
        return;
    }
    if (!ReadPart(connection, frame, header.bodyLength, "body", deadline, config.readLimitMs)) return;

    Request request;
    const std::string bodyProblem = DecodeRequest(frame, &request);
    if (!bodyProblem.empty()) {
        LogLine(connection.Peer() + " bad request: " + bodyProblem + " (" + HexPrefix(frame, kLoggedPrefix) +
                "); closing");
        return;
    }
    // A MSG_REMOTE_REQ is answered with the configured value or, without one, its own selector;
    // other types get 1 when refusing, else 0.
    const std::int32_t value = request.type == sim::MSG_REMOTE_REQ ? config.value.value_or(request.selector)
                                                              : (config.refuse ? 1 : 0);
    const ReplyPlan plan = PlanReply(request.type, value, config.fault);
    std::string line = connection.Peer() + " " + DescribeRequest(request);
    if (config.logFrames) line += " frame=[" + HexPrefix(frame, frame.size()) + "]";
    // Logged before sending, so the request is on record even if the client leaves early or a slow
    // reply takes minutes.
    LogLine(line + " " + DescribeReply(plan, config.fault));

    SendReply(connection, plan);
    switch (plan.end) {
        // The wait is counted from here, after the reply, so time spent reading or sending does
        // not shorten it.
        case ReplyEnd::Close: connection.CloseInOrder(net::Clock::now() + kCloseWait); break;
        case ReplyEnd::Reset: connection.Reset(); break;
        case ReplyEnd::Hold: connection.HoldUntilClosed(); break;
    }
}

}  // namespace

// Catches what Serve throws, such as a failed allocation, so that it ends this connection only. An
// exception that leaves a std::thread's function would end the whole process.
void ServeConnection(net::Connection& connection, const ServerConfig& config) {
    try {
        Serve(connection, config);
    } catch (const std::exception& e) {
        LogLine(connection.Peer() + " connection abandoned: " + e.what());
    } catch (...) {
        LogLine(connection.Peer() + " connection abandoned");
    }
}

}  // namespace server
