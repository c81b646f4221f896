// SPDX-License-Identifier: MIT
// The skeleton exports. CTest runs each case in a fresh process, so
// "before any request" holds at the start of every case.
#include <gtest/gtest.h>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

TEST(Skeleton, FunctionAndVariableHoldTheirValues) {
    EXPECT_EQ(nRovuzozivoze, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fnRovuzozivoze(), 42);
}

TEST(Skeleton, ConstructingLeavesTheStartUpFlagAndTheFirstRequestStillStarts) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 9))});
    ASSERT_EQ(g_bSocketsReady, 0);
    CRovuzozivoze first;
    CRovuzozivoze second;
    EXPECT_EQ(g_bSocketsReady, 0);
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), 9);
    EXPECT_EQ(g_bSocketsReady, 1);
}

}  // namespace
