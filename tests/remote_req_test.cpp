// SPDX-License-Identifier: MIT
// ZEPSimRemoteReq end to end against the scripted peer (inside the sandbox):
// what only an in-process caller can do; the cases shared with the Windows
// suite are in support/remote_req_cases.cpp.
#include <gtest/gtest.h>

#include <chrono>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/socket.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

// The exchange's duration under a 1 s limit against a peer that stays
// silent (or stops reading) for 4 s: at least the limit, and well before
// the peer would end the connection itself. The pauses of the two closes
// come on top; the rest is slack for a loaded machine.
constexpr auto kLimit = std::chrono::seconds(1);
constexpr auto kPeerSilence = std::chrono::milliseconds(4000);
constexpr auto kLatest = kLimit + std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS + 1500);
static_assert(kLatest < kPeerSilence);

std::chrono::steady_clock::duration TimedExchange(CSimMessage& message, int* result) {
    const auto start = std::chrono::steady_clock::now();
    *result = message.Exchange(1);
    return std::chrono::steady_clock::now() - start;
}

TEST(Exchange, SilentPeerTimesOutWithinTheLimit) {
    ScriptedPeer peer(ServicePort(), Script{Pause(static_cast<int>(kPeerSilence.count()))});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, "", "", "", "", 0, 0));
    int result = 0;
    const auto took = TimedExchange(message, &result);
    EXPECT_EQ(result, CSimMessage::SIM_FAILED);
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLatest);
}

// A peer that never reads: the send or the reply wait must end with the limit.
TEST(Exchange, PeerThatNeverReadsFailsWithinTheLimit) {
    ScriptedPeer peer(ServicePort(), Script{Pause(static_cast<int>(kPeerSilence.count()))},
                      PeerOptions{.readRequest = false, .receiveBuffer = 1024});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(sim::SIM_MAX_BODY - 12, 'r'), "", "", "", 0, 0));
    int result = 0;
    const auto took = TimedExchange(message, &result);
    EXPECT_EQ(result, CSimMessage::SIM_FAILED);
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLatest);
}

// Only the 10-byte reply (body length 4) ends an exchange with SIM_OK; a
// shorter or longer frame fails even when it arrived whole.
class ExchangeReplyShape : public ::testing::TestWithParam<int> {};

TEST_P(ExchangeReplyShape, OnlyBodyLengthFourIsAccepted) {
    const int length = GetParam();
    ScriptedPeer peer(ServicePort(), Script{Send(Frame(2, static_cast<std::uint16_t>(length),
                                                       Bytes(static_cast<std::size_t>(length), 0)))});
    CSimMessage message;
    message.BuildMultsTest("127.0.0.1", 0, 0, 0, 0);
    EXPECT_EQ(message.Exchange(5), length == 4 ? CSimMessage::SIM_OK : CSimMessage::SIM_FAILED);
}

INSTANTIATE_TEST_SUITE_P(BodyLengths, ExchangeReplyShape, ::testing::Values(0, 1, 2, 3, 4, 5, 6));

}  // namespace
