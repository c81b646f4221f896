// SPDX-License-Identifier: MIT
// rovuzozivoze-server under thousands of idle connections: more than a
// thread-per-connection service can hold, each one a descriptor until its
// read limit ends it. A well-behaved client that comes after them must
// still be answered, and every idle one is dropped at its limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/descriptor_limit.h"
#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::Ending;
using tool_testing::RawConnection;
using tool_testing::ServerProcess;

constexpr int kIdle = 5000;
// The idle connections, the well-behaved one, and what either process
// holds besides (pipes, listener, the loop's own descriptors).
constexpr rlim_t kDescriptorsNeeded = kIdle + 64;

using tool_testing::EnoughDescriptors;

TEST(ServerStarvation, ThousandsOfIdleConnectionsDoNotKeepAWellBehavedClientOut) {
    std::string why;
    if (!EnoughDescriptors(kDescriptorsNeeded, &why)) GTEST_SKIP() << why;
    constexpr int kReadLimitMs = 3000;
    ServerProcess server({"--read-limit", std::to_string(kReadLimitMs)});
    std::vector<std::unique_ptr<RawConnection>> idle;
    idle.reserve(kIdle);
    for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(server.Port()));

    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(testing_support::kExampleRemoteReq));
    EXPECT_EQ(ToHex(answer.bytes), "00 00 00 01 00 04 00 00 00 03");
    EXPECT_EQ(answer.ending, Ending::Closed);

    // Each idle connection is closed by the service at its read limit: the
    // first and the last taken, and one from the middle.
    for (const int i : {0, kIdle / 2, kIdle - 1}) {
        const tool_testing::Answer dropped = idle[static_cast<std::size_t>(i)]->Read(2 * kReadLimitMs);
        EXPECT_EQ(dropped.ending, Ending::Closed) << "idle connection " << i;
        EXPECT_TRUE(dropped.bytes.empty()) << "idle connection " << i;
    }
    EXPECT_NE(server.WaitForLine("bad request: incomplete after 3000 ms: 0 of 6 header bytes; closing"), "");
    for (const std::string& line : server.Lines()) {
        ASSERT_EQ(line.find(" busy: "), std::string::npos) << line;
        ASSERT_EQ(line.find("cannot accept"), std::string::npos) << line;
    }
}

}  // namespace
