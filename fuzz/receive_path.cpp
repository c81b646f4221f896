// SPDX-License-Identifier: MIT
// Fuzzes the receive path over a socketpair: the input scripts what the
// peer sends (chunks of bytes, runs of one byte up to beyond the largest
// frame, short pauses) and how it ends (close, reset, or holding the line
// open), and the wait limit (0 or 1 s). ReceiveFrame must always end with
// a documented code; a positive one is exactly the frame the peer sent.
// With the 1 s limit the script always ends within it, so the outcome is
// fully known: the frame when the peer sent one whole, otherwise the code
// of the way the peer ended.
#include "fuzz_input.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "require.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/socket.h"

namespace {

// Every close pauses 100 ms; on the fuzzing thread that would cap the run
// at ten inputs a second, so nanosleep is cut short there (and only there).
thread_local bool t_skipPauses = false;

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (t_skipPauses) return 0;
    return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}

namespace {

enum class End { Close, Reset, Hold };

struct Step {
    std::vector<std::uint8_t> bytes;
    int pauseMs = 0;  // before the bytes
};

// The peer's side: plays the steps, then ends as told. `request` is the byte
// the client wrote: reading it first makes the close orderly; leaving it
// unread makes the close a reset (ECONNRESET on the client's next receive).
void Play(int fd, const std::vector<Step>& steps, End end) {
    std::uint8_t request = 0;
    if (end != End::Reset) REQUIRE(recv(fd, &request, 1, 0) == 1);
    for (const Step& step : steps) {
        if (step.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
        std::size_t sent = 0;
        while (sent < step.bytes.size()) {
            const ssize_t n = send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // the client has finished and closed its end
                close(fd);
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    if (end == End::Hold) {
        std::uint8_t sink[256];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
    close(fd);
}

// A CSimSocket on one end of the socketpair in place of Open and Connect.
class PairSocket : public CSimSocket {
public:
    // Whether the descriptor could be made non-blocking; it is owned either way.
    bool Adopt(int fd) { return !PlatformSocket().Adopt(fd).Failed(); }
};

bool Documented(int rc) {
    return rc > 0 || rc == CSimSocket::SOCK_CLOSED || rc == CSimSocket::SOCK_TIMEOUT || rc == CSimSocket::SOCK_ERROR || rc == -EADDRINUSE ||
           rc == -ETIMEDOUT || rc == -ECONNREFUSED || rc == -EHOSTUNREACH;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int limit = in.ConsumeBool() ? 1 : 0;
    End end = static_cast<End>(in.ConsumeIntegralInRange<int>(0, 2));
    if (limit > 0 && end == End::Hold) end = End::Close;  // a held line would cost the whole second
    std::vector<Step> steps;
    std::vector<std::uint8_t> stream;
    while (in.remaining_bytes() > 0 && steps.size() < 64) {
        Step step;
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                const std::string bytes = in.ConsumeRandomLengthString(128);
                step.bytes.assign(bytes.begin(), bytes.end());
                break;
            }
            case 1:
                step.pauseMs = in.ConsumeIntegralInRange<int>(1, 2);
                break;
            default:  // a run of one byte value, up to past the largest frame
                step.bytes.assign(in.ConsumeIntegralInRange<std::size_t>(0, 70000), in.ConsumeIntegral<std::uint8_t>());
                break;
        }
        stream.insert(stream.end(), step.bytes.begin(), step.bytes.end());
        steps.push_back(std::move(step));
    }

    int pair[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    const std::uint8_t request = 0x5A;
    REQUIRE(send(pair[0], &request, 1, MSG_NOSIGNAL) == 1);
    std::thread peer(Play, pair[1], std::cref(steps), end);

    t_skipPauses = true;
    int rc = 0;
    std::vector<std::uint8_t> frame;
    {
        PairSocket socket;
        REQUIRE(socket.Adopt(pair[0]));
        rc = socket.ReceiveFrame(frame, std::chrono::seconds(limit));
    }  // closes the client's end, which also frees a peer stuck in send
    t_skipPauses = false;
    peer.join();

    REQUIRE(Documented(rc));
    const bool whole = stream.size() >= sim::SIM_HEADER_SIZE &&
                       stream.size() >= sim::SIM_HEADER_SIZE + sim::BodyLength(stream);
    const std::size_t frameSize = whole ? sim::SIM_HEADER_SIZE + sim::BodyLength(stream) : 0;
    CSimMessage message;
    message.Frame() = frame;  // as the exchange reads its reply
    if (rc > 0) {
        REQUIRE(whole && static_cast<std::size_t>(rc) == frameSize);
        REQUIRE(message.Frame() == std::vector<std::uint8_t>(stream.begin(), stream.begin() + rc));
        if (rc == sim::SIM_REPLY_SIZE) {
            int type = 0;
            int value = 0;
            message.GetReply(type, value);
            REQUIRE(static_cast<std::uint32_t>(type) == sim::Get32(stream, 0));
            REQUIRE(static_cast<std::uint32_t>(value) == sim::Get32(stream, 6));
        }
    } else {
        REQUIRE(message.Frame().empty());
    }
    if (limit > 0) {
        if (whole) {
            REQUIRE(static_cast<std::size_t>(rc) == frameSize);
        } else {
            REQUIRE(rc == (end == End::Reset ? CSimSocket::SOCK_ERROR : CSimSocket::SOCK_CLOSED));
        }
    }
    return 0;
}
