// SPDX-License-Identifier: MIT
// Fuzzes the receive path of the request state machine over loopback: the
// input scripts what the peer sends (chunks of bytes, runs of one byte up to
// beyond the largest frame, short pauses) and how it ends (close, reset, or
// holding the line open), and the wait limit (0 or 1 s). The request must
// always end at a documented step with a documented code; a reply taken is
// exactly the frame the peer sent. With the 1 s limit the script always ends
// within it, so the outcome is fully known: the frame when the peer sent one
// whole (or a reset that overtook it), otherwise the code of the way the
// peer ended.
#include "fuzz_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "require.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/request_machine.h"
#include "rovuzozivoze/socket.h"

namespace {

enum class End { Close, Reset, Hold };

struct Step {
    std::vector<std::uint8_t> bytes;
    int pauseMs = 0;  // before the bytes
};

// The peer's side: plays the steps, then ends as told. Reading the whole
// request first makes the close orderly; leaving it unread makes the close
// a reset (ECONNRESET on the client's next receive).
void Play(int fd, std::size_t requestSize, const std::vector<Step>& steps, End end) {
    // The whole request is there first either way: a close with it unread
    // is then always a reset, never a close that the request overtakes.
    std::vector<std::uint8_t> request(requestSize);
    const int flags = end == End::Reset ? MSG_PEEK | MSG_WAITALL : MSG_WAITALL;
    while (recv(fd, request.data(), requestSize, flags) < 0 && errno == EINTR) {
    }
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

// The peer's listening socket on 127.0.0.1, made once; its port.
int Listener(std::uint16_t* port) {
    static int fd = -1;
    static std::uint16_t bound = 0;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        REQUIRE(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0);
        REQUIRE(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        bound = ntohs(address.sin_port);
    }
    *port = bound;
    return fd;
}

bool Documented(int rc) {
    return rc > 0 || rc == CSimSocket::SOCK_CLOSED || rc == CSimSocket::SOCK_TIMEOUT || rc == CSimSocket::SOCK_ERROR ||
           rc == -EADDRINUSE || rc == -ETIMEDOUT || rc == -ECONNREFUSED || rc == -EHOSTUNREACH;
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

    std::uint16_t port = 0;
    const int listener = Listener(&port);
    CSimMessage built;
    built.BuildMultsTest("127.0.0.1", 1, 2, 3, 4);
    const std::size_t requestSize = built.Frame().size();
    std::thread peer([&] {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        REQUIRE(fd >= 0);
        Play(fd, requestSize, steps, end);
    });

    ExchangeSettings settings;
    settings.port = port;
    settings.family = plat::FamilyFilter::IPv4Only;
    settings.waitLimit = std::chrono::seconds(limit);
    settings.closePauseMs = 0;
    int rc = 0;
    std::vector<std::uint8_t> frame;
    {
        RequestMachine machine(built.Frame(), "127.0.0.1", settings, false);
        Drive(machine);
        const ExchangeRecord& record = machine.Record();
        REQUIRE(record.step == ExchangeStep::Done || record.step == ExchangeStep::Reply ||
                record.step == ExchangeStep::Receive);
        rc = record.step == ExchangeStep::Receive ? record.socketResult : record.replySize;
        if (record.step == ExchangeStep::Done) frame = machine.Frame();
        if (record.step == ExchangeStep::Reply) frame = record.received;
    }  // closed by now, which also frees a peer stuck in send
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
            // A reset may overtake bytes sent before it, which TCP then drops.
            REQUIRE(static_cast<std::size_t>(rc) == frameSize || (end == End::Reset && rc == CSimSocket::SOCK_ERROR));
        } else {
            REQUIRE(rc == (end == End::Reset ? CSimSocket::SOCK_ERROR : CSimSocket::SOCK_CLOSED));
        }
    }
    return 0;
}
