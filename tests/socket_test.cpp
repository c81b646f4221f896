// SPDX-License-Identifier: MIT
// The classic exchange's socket steps over loopback against the scripted
// peer (inside the sandbox): the frame received or the code and record of
// the step that ended it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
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

// One classic test-send to 127.0.0.1 at the sandbox's port, each wait
// allowed `limit` seconds.
const ExchangeRecord& ExchangeWith(CSimMessage& message, int limit) {
    message.BuildMultsTest("127.0.0.1", 1, 2, 3, 4);
    message.Exchange(limit);
    return message.LastExchange();
}

struct ReceiveCase {
    const char* name;
    Script script;
    int limit;
    ExchangeStep step;
    ExchangeStatus status;
    int socketResult;
    Bytes frame;  // what arrived: the reply when answered, else the bytes the record keeps
};

class ReceiveFrameFromPeer : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveFrameFromPeer, GivesTheFrameOrTheCode) {
    const ReceiveCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    CSimMessage message;
    const ExchangeRecord& record = ExchangeWith(message, c.limit);
    EXPECT_EQ(record.step, c.step);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.socketResult, c.socketResult);
    EXPECT_EQ(ToHex(c.step == ExchangeStep::Done ? message.Frame() : record.received), ToHex(c.frame));
}

const Bytes kReply = Reply(2, 5);
Bytes Head(const Bytes& bytes, std::size_t count) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(count)); }

constexpr auto kDone = ExchangeStep::Done;
constexpr auto kReceive = ExchangeStep::Receive;
constexpr auto kReply_ = ExchangeStep::Reply;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFrameFromPeer,
    ::testing::Values(
        ReceiveCase{"whole", {Send(kReply)}, 5, kDone, ExchangeStatus::Answered, 0, kReply},
        ReceiveCase{"header_in_two_pieces", SendInPieces(kReply, {2, 4, 4}, 100), 5, kDone, ExchangeStatus::Answered, 0,
                    kReply},
        ReceiveCase{"ten_single_bytes", SendInPieces(kReply, std::vector<std::size_t>(10, 1), 20), 5, kDone,
                    ExchangeStatus::Answered, 0, kReply},
        // Each piece is waited for with the full limit: 2 x 700 ms under a 1 s limit.
        ReceiveCase{"every_wait_gets_the_full_limit", SendInPieces(kReply, {2, 4, 4}, 700), 1, kDone,
                    ExchangeStatus::Answered, 0, kReply},
        // Ends at once: with a 1 s limit and the peer silent for 3 s, any further wait would time out.
        ReceiveCase{"body_length_zero", {Send(Frame(2, 0, {})), Pause(3000)}, 1, kReply_, ExchangeStatus::BadReply, 0,
                    Frame(2, 0, {})},
        ReceiveCase{"body_length_three", {Send(Frame(2, 3, Bytes(3, 0xCD)))}, 5, kReply_, ExchangeStatus::BadReply, 0,
                    Frame(2, 3, Bytes(3, 0xCD))},
        ReceiveCase{"body_length_six", {Send(Frame(2, 6, Bytes(6, 0xAB)))}, 5, kReply_, ExchangeStatus::BadReply, 0,
                    Frame(2, 6, Bytes(6, 0xAB))},
        ReceiveCase{"three_bytes_then_close", {Send(Head(kReply, 3)), CloseNow()}, 5, kReceive, ExchangeStatus::Closed,
                    CSimSocket::SOCK_CLOSED, Head(kReply, 3)},
        ReceiveCase{"header_then_close", {Send(Head(kReply, 6)), CloseNow()}, 5, kReceive, ExchangeStatus::Closed,
                    CSimSocket::SOCK_CLOSED, Head(kReply, 6)},
        ReceiveCase{"close_at_once", {CloseNow()}, 5, kReceive, ExchangeStatus::Closed, CSimSocket::SOCK_CLOSED, {}},
        ReceiveCase{"reset", {Send(Head(kReply, 3)), Pause(50), ResetNow()}, 5, kReceive, ExchangeStatus::Closed,
                    CSimSocket::SOCK_ERROR, Head(kReply, 3)},
        ReceiveCase{"silence", {Pause(2500)}, 1, kReceive, ExchangeStatus::TimedOut, CSimSocket::SOCK_TIMEOUT, {}},
        ReceiveCase{"body_stops_short", {Send(Head(kReply, 8)), Pause(2500)}, 1, kReceive, ExchangeStatus::TimedOut,
                    CSimSocket::SOCK_TIMEOUT, Head(kReply, 8)}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes after the reply are not part of it.
TEST(ReceiveFrame, TakesTheTenBytesOfTheReplyAndNothingAfter) {
    Bytes stream = kReply;
    stream.push_back(0xEE);
    stream.push_back(0xDD);
    ScriptedPeer peer(ServicePort(), Script{Send(stream), Pause(500)});
    CSimMessage message;
    EXPECT_EQ(ExchangeWith(message, 5).step, ExchangeStep::Done);
    EXPECT_EQ(ToHex(message.Frame()), ToHex(kReply));
}

// A refused connect is the platform's code; the exchange leaves no
// descriptor behind, whichever way it ends.
TEST(Connect, ReportsRefusalAndClosesOnFailure) {
    for (const bool listening : {true, false}) {
        const int before = OpenDescriptors();
        {
            std::optional<ScriptedPeer> peer;
            if (listening) peer.emplace(ServicePort(), Script{Send(kReply)});
            CSimMessage message;
            const ExchangeRecord& record = ExchangeWith(message, 5);
            EXPECT_EQ(record.step, listening ? ExchangeStep::Done : ExchangeStep::Connect);
            EXPECT_EQ(record.socketResult, listening ? 0 : -ECONNREFUSED);
        }
        EXPECT_EQ(OpenDescriptors(), before) << listening;
    }
}

TEST(SendFrame, SendsTheLargestFrameWhole) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 3))});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(sim::SIM_MAX_BODY - 12, 'q'), "127.0.0.1", "", "", 3, 4));
    const Bytes frame = message.Frame();
    EXPECT_EQ(message.Exchange(5), CSimMessage::SIM_OK);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_TRUE(peer.Requests()[0] == frame);
}

// A peer that never reads: once the buffers on both sides are full, the
// wait for writability runs out, which is a time-out, not a close.
TEST(SendFrame, APeerThatNeverReadsRunsTheWaitOut) {
    LimitSendBuffers(4096);
    ScriptedPeer peer(ServicePort(), Script{Pause(3000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(65000, 'w'), "127.0.0.1", "", "", 0, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message.Exchange(1), CSimMessage::SIM_FAILED);
    EXPECT_EQ(message.LastExchange().step, ExchangeStep::Send);
    EXPECT_EQ(message.LastExchange().socketResult, CSimSocket::SOCK_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(SendFrame, AnEmptyFrameSendsNothingAndReportsClosed) {
    ScriptedPeer peer(ServicePort(), Script{}, PeerOptions{.readRequest = false});
    CSimMessage message;
    // Texts too long for one frame leave it empty.
    ASSERT_FALSE(message.BuildRemoteReq(1, std::string(70000, 'x'), "127.0.0.1", "", "", 0, 0));
    EXPECT_EQ(message.Exchange(5), CSimMessage::SIM_FAILED);
    EXPECT_EQ(message.LastExchange().step, ExchangeStep::Send);
    EXPECT_EQ(message.LastExchange().socketResult, CSimSocket::SOCK_CLOSED);
}

// Every close pauses: an answered exchange closes after its receive and as
// its socket goes, 100 ms each.
TEST(Close, PausesOnEveryClose) {
    ScriptedPeer peer(ServicePort(), Script{Send(kReply)});
    CSimMessage message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExchangeWith(message, 5).step, ExchangeStep::Done);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS));
}

}  // namespace
