// SPDX-License-Identifier: MIT
// CSimSocket over loopback against the scripted peer (inside the sandbox).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <netdb.h>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/socket.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

using plat::Error;
using plat::ErrorKind;

// System errors whose numbers equal the socket's own codes (EPERM is 1,
// ENOENT 2) are system errors all the same.
TEST(MapError, PassesOnlyTheFourNamedErrorsAndItsOwnKinds) {
    struct {
        Error error;
        int mapped;
    } cases[] = {
        {Error::Of(ErrorKind::Closed), CSimSocket::SOCK_CLOSED},
        {Error::Of(ErrorKind::TimedOut), CSimSocket::SOCK_TIMEOUT},
        {Error::Of(ErrorKind::Cancelled), CSimSocket::SOCK_CANCELLED},
        {Error::System(EADDRINUSE), -EADDRINUSE},
        {Error::System(ETIMEDOUT), -ETIMEDOUT},
        {Error::System(ECONNREFUSED), -ECONNREFUSED},
        {Error::System(EHOSTUNREACH), -EHOSTUNREACH},
        {Error::System(EPERM), CSimSocket::SOCK_ERROR},
        {Error::System(ENOENT), CSimSocket::SOCK_ERROR},
        {Error::System(ESRCH), CSimSocket::SOCK_ERROR},
        {Error::System(EINVAL), CSimSocket::SOCK_ERROR},
        {Error::System(ECONNRESET), CSimSocket::SOCK_ERROR},
        {Error::System(ENETUNREACH), CSimSocket::SOCK_ERROR},
        {Error::System(10061), CSimSocket::SOCK_ERROR},
        {Error::Resolver(EAI_NONAME), CSimSocket::SOCK_ERROR},
        {Error::Resolver(1), CSimSocket::SOCK_ERROR},
        {Error::Of(ErrorKind::WouldBlock), CSimSocket::SOCK_ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSimSocket::MapError(c.error), c.mapped) << static_cast<int>(c.error.kind) << " " << c.error.code;
    }
}

// The loopback address at `port`.
plat::Endpoint Loopback(std::uint16_t port) { return plat::Endpoint::FromIpv4(plat::Ipv4Address{{127, 0, 0, 1}}, port); }

std::chrono::milliseconds Seconds(int limit) { return std::chrono::seconds(limit); }

struct ReceiveCase {
    const char* name;
    Script script;
    int limit;
    int result;
    Bytes frame;  // expected frame when result > 0
};

class ReceiveFrameFromPeer : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveFrameFromPeer, GivesTheFrameOrTheCode) {
    const ReceiveCase& c = GetParam();
    const std::uint16_t port = ServicePort();
    ScriptedPeer peer(port, c.script, PeerOptions{.readRequest = false});
    CSimSocket socket;
    ASSERT_EQ(socket.Open(), 0);
    ASSERT_EQ(socket.Connect(Loopback(port)), 0);
    Bytes frame;
    EXPECT_EQ(socket.ReceiveFrame(frame, Seconds(c.limit)), c.result);
    if (c.result > 0) {
        EXPECT_EQ(ToHex(frame), ToHex(c.frame));
    }
}

const Bytes kReply = Reply(1, 5);

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFrameFromPeer,
    ::testing::Values(
        ReceiveCase{"whole", {Send(kReply)}, 5, 10, kReply},
        ReceiveCase{"header_in_two_pieces", SendInPieces(kReply, {2, 4, 4}, 100), 5, 10, kReply},
        ReceiveCase{"ten_single_bytes", SendInPieces(kReply, std::vector<std::size_t>(10, 1), 20), 5, 10, kReply},
        // Each piece is waited for with the full limit: 2 x 700 ms under a 1 s limit.
        ReceiveCase{"every_wait_gets_the_full_limit", SendInPieces(kReply, {2, 4, 4}, 700), 1, 10, kReply},
        // Returns at once: with a 1 s limit and the peer silent for 3 s, any further wait would time out.
        ReceiveCase{"body_length_zero", {Send(Frame(1, 0, {})), Pause(3000)}, 1, 6, Frame(1, 0, {})},
        ReceiveCase{"body_length_three", {Send(Frame(1, 3, Bytes(3, 0xCD)))}, 5, 9, Frame(1, 3, Bytes(3, 0xCD))},
        ReceiveCase{"body_length_six", {Send(Frame(1, 6, Bytes(6, 0xAB)))}, 5, 12, Frame(1, 6, Bytes(6, 0xAB))},
        ReceiveCase{"three_bytes_then_close", {Send(Bytes(kReply.begin(), kReply.begin() + 3)), CloseNow()}, 5,
                    CSimSocket::SOCK_CLOSED, {}},
        ReceiveCase{"header_then_close", {Send(Bytes(kReply.begin(), kReply.begin() + 6)), CloseNow()}, 5,
                    CSimSocket::SOCK_CLOSED, {}},
        ReceiveCase{"close_at_once", {CloseNow()}, 5, CSimSocket::SOCK_CLOSED, {}},
        ReceiveCase{"reset", {Send(Bytes(kReply.begin(), kReply.begin() + 3)), Pause(50), ResetNow()}, 5, CSimSocket::SOCK_ERROR,
                    {}},
        ReceiveCase{"silence", {Pause(2500)}, 1, CSimSocket::SOCK_TIMEOUT, {}},
        ReceiveCase{"body_stops_short", {Send(Bytes(kReply.begin(), kReply.begin() + 8)), Pause(2500)}, 1,
                    CSimSocket::SOCK_TIMEOUT, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveFrame, ConsumesNothingBeyondTheFrame) {
    const std::uint16_t port = ServicePort();
    Bytes stream = kReply;
    stream.push_back(0xEE);
    stream.push_back(0xDD);
    ScriptedPeer peer(port, Script{Send(stream), Pause(500)}, PeerOptions{.readRequest = false});
    CSimSocket socket;
    ASSERT_EQ(socket.Open(), 0);
    ASSERT_EQ(socket.Connect(Loopback(port)), 0);
    Bytes frame;
    ASSERT_EQ(socket.ReceiveFrame(frame, Seconds(5)), 10);
    // The trailing bytes are still waiting on the socket.
    ASSERT_EQ(socket.ReceiveExact(2, 10, Seconds(5)), 12);
    EXPECT_EQ(ToHex(socket.ReceiveBuffer()), ToHex(stream));
}

TEST(Connect, ReportsRefusalAndClosesOnFailure) {
    const std::uint16_t port = ServicePort();
    struct {
        bool listening;
        int result;
    } cases[] = {
        {true, 0},
        {false, -ECONNREFUSED},
    };
    for (const auto& c : cases) {
        const int before = OpenDescriptors();
        {
            std::optional<ScriptedPeer> peer;
            if (c.listening) peer.emplace(port, Script{}, PeerOptions{.readRequest = false});
            CSimSocket socket;
            ASSERT_EQ(socket.Open(), 0);
            EXPECT_EQ(socket.Connect(Loopback(port)), c.result) << c.listening;
            if (c.result != 0) {
                // The failed connect closed its socket already.
                EXPECT_EQ(OpenDescriptors(), before + (c.listening ? 1 : 0)) << c.listening;
            }
        }
        EXPECT_EQ(OpenDescriptors(), before) << c.listening;
    }
}

TEST(SendFrame, SendsTheLargestFrameWhole) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer peer(port, Script{});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(sim::SIM_MAX_BODY - 12, 'q'), "", "", "", 3, 4));
    {
        CSimSocket socket;
        ASSERT_EQ(socket.Open(), 0);
        ASSERT_EQ(socket.Connect(Loopback(port)), 0);
        EXPECT_EQ(socket.SendFrame(message.Frame(), Seconds(5)), static_cast<int>(6 + sim::SIM_MAX_BODY));
    }
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_TRUE(peer.Requests()[0] == message.Frame());
}

// A peer that never reads: once the buffers on both sides are full, the
// wait for writability runs out, which is a time-out, not a close.
TEST(SendFrame, APeerThatNeverReadsRunsTheWaitOut) {
    const std::uint16_t port = ServicePort();
    LimitSendBuffers(4096);
    ScriptedPeer peer(port, Script{Pause(3000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(65000, 'w'), "", "", "", 0, 0));
    CSimSocket socket;
    ASSERT_EQ(socket.Open(), 0);
    ASSERT_EQ(socket.Connect(Loopback(port)), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.SendFrame(message.Frame(), Seconds(1)), CSimSocket::SOCK_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(SendFrame, AnEmptyFrameSendsNothingAndReportsClosed) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer peer(port, Script{}, PeerOptions{.readRequest = false});
    CSimSocket socket;
    ASSERT_EQ(socket.Open(), 0);
    ASSERT_EQ(socket.Connect(Loopback(port)), 0);
    EXPECT_EQ(socket.SendFrame(Bytes{}, Seconds(5)), CSimSocket::SOCK_CLOSED);
}

// Every close pauses, even a second close of the same socket.
TEST(Close, PausesOnEveryCall) {
    CSimSocket socket;
    ASSERT_EQ(socket.Open(), 0);
    const auto start = std::chrono::steady_clock::now();
    socket.Close();
    socket.Close();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS));
}

}  // namespace
