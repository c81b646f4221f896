// SPDX-License-Identifier: MIT
// ZEPMultsTestSendWin against the scripted peer, through whichever calls the
// suite supplies (see request_calls.h).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/request_calls.h"
#include "support/result_rows.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

// A namespace-scope reference, so the lambdas below use it without a capture. It is bound during
// static initialisation, which suits a supplier that builds its object on first call, as
// ProbeCalls does.
RequestCalls& calls = CallsUnderTest();

TEST(TestSend, SendsTheValuesAsTheTwentyTwoByteFrame) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    EXPECT_EQ(calls.TestSend("127.0.0.1", 1, 2, 3, -1), 0);
    // The extreme values show sign and byte order: INT_MIN travels as 80 00 00 00 and INT_MAX as
    // 7F FF FF FF.
    EXPECT_EQ(calls.TestSend("localhost", INT_MIN, INT_MAX, INT_MIN, INT_MAX), 0);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), kExampleTestSend);
    EXPECT_EQ(ToHex(peer.Requests()[1]), "00 00 00 02 00 10 80 00 00 00 7F FF FF FF 80 00 00 00 7F FF FF FF");
}

class TestSendResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(TestSendResult, OnlyTypeTwoWithValueZeroIsAccepted) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    // The empty host selects the default host, where the peer listens. Every
    // row gets as far as the reply.
    EXPECT_EQ(calls.Answered([] { return calls.TestSend("", 1, 2, 3, 4); }), c.result);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestSendResult, ::testing::ValuesIn(TestSendResultRows()), ResultCaseName);

TEST(TestSend, NobodyListeningGivesMinusOne) {
    // Called only for its check: it throws outside the sandbox, before any connection is tried.
    ServicePort();
    EXPECT_EQ(calls.WithoutLeak([] { return calls.TestSend("127.0.0.1", 0, 0, 0, 0); }), -1);
}

TEST(TestSend, MissingServiceEntryGivesMinusOneNotEight) {
    // The peer listens although the entry will be missing, so zero connections shows that the call
    // ended before connecting. ServicePort() reads the environment, not the services file.
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    {
        // Held until the block ends; letting go of it ends the replacement.
        const auto none = calls.Services(ServicesText(""));
        EXPECT_EQ(calls.TestSend("", 0, 0, 0, 0), -1);
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(TestSend, NullHostIsRefusedWithoutALookUpOrConnection) {
    // This peer would answer with success, so a call that went ahead would show in both the result
    // and the count.
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    EXPECT_EQ(calls.WithoutLeak([] { return calls.TestSend(std::nullopt, 1, 2, 3, 4); }), -1);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
