// SPDX-License-Identifier: MIT
// ZEPMultsTestSendWin end to end against the scripted peer (inside the sandbox).
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/socket.h"
#include "support/result_rows.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

TEST(TestSend, SendsTheValuesAsTheTwentyTwoByteFrame) {
    struct {
        int v1, v2, v3, v4;
        const char* frame;
    } cases[] = {
        {1, 2, 3, -1, "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 FF FF FF FF"},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, "00 00 00 02 00 10 80 00 00 00 7F FF FF FF 80 00 00 00 7F FF FF FF"},
    };
    // One peer serves both calls; its script starts afresh for each connection.
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    for (const auto& c : cases) EXPECT_EQ(ZEPMultsTestSendWin("127.0.0.1", c.v1, c.v2, c.v3, c.v4), 0);
    peer.Stop();
    // ASSERT rather than EXPECT, because the loop below indexes two requests.
    ASSERT_EQ(peer.Requests().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(ToHex(peer.Requests()[i]), cases[i].frame);
}

class TestSendResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(TestSendResult, OnlyTypeTwoWithValueZeroIsAccepted) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    // Taken once the peer is listening and compared before Stop(), since the peer's listener is a
    // descriptor of this same process. A count from before the peer existed would be one lower and
    // the comparison would fail.
    const int before = OpenDescriptors();
    // Only a lower bound is checked later, so a slow machine cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    // The empty host selects the default host, where the peer listens.
    EXPECT_EQ(ZEPMultsTestSendWin("", 1, 2, 3, 4), c.result);
    // Every row gets as far as the reply: two closes, each with its pause.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS));
    EXPECT_EQ(OpenDescriptors(), before);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestSendResult, ::testing::ValuesIn(TestSendResultRows()), ResultCaseName);

TEST(TestSend, NobodyListeningGivesMinusOne) {
    // The port is not needed here; the call makes the test fail outside the sandbox.
    ServicePort();
    EXPECT_EQ(ZEPMultsTestSendWin("127.0.0.1", 0, 0, 0, 0), -1);
}

TEST(TestSend, MissingServiceEntryGivesMinusOneNotEight) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    {
        // Restores the saved file at the end of the block. The peer already has its port, so the
        // change affects just the lookup made by the call.
        ScopedServices none(ServicesText(""));
        EXPECT_EQ(ZEPMultsTestSendWin("", 0, 0, 0, 0), -1);
    }
    peer.Stop();
    // The peer was ready to accept, so zero means that no connection was made.
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(TestSend, NullHostIsRefusedWithoutALookUpOrConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    const int before = OpenDescriptors();
    // A null host is an error, unlike the empty one above, which selects the default host. The
    // descriptor count on the next line shows that the refusal leaves no socket open.
    EXPECT_EQ(ZEPMultsTestSendWin(nullptr, 1, 2, 3, 4), -1);
    EXPECT_EQ(OpenDescriptors(), before);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
