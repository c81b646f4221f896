// SPDX-License-Identifier: MIT
// rovuzozivoze-server at the edges of its resources: memory for requests
// announced but not sent, and an event loop that nothing may hold up.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::RawConnection;
using tool_testing::ServerProcess;

const char kRemoteReqReply[] = "00 00 00 01 00 04 00 00 00 03";

// Raises this process's soft descriptor limit to at least `needed`; false
// (with the reason) when the hard limit is lower.
bool EnoughDescriptors(rlim_t needed, std::string* why) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        *why = "getrlimit failed";
        return false;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        *why = "the hard descriptor limit is " + std::to_string(limit.rlim_max) + ", under the " +
               std::to_string(needed) + " this test needs (ulimit -Hn)";
        return false;
    }
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = needed;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            *why = "setrlimit failed";
            return false;
        }
    }
    return true;
}

// The process's peak resident size (VmHWM) in KiB; -1 when unreadable.
long PeakResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A client that announces the largest body and sends none of it costs the
// service what it sent, not what it announced: a thousand of them, held
// until their read limit, must not add anything near a thousand bodies.
TEST(ServerMemory, AnnouncedBodiesAreNotHeldBeforeTheirBytesCome) {
    constexpr int kClients = 1000;
    constexpr long kLargestBodyKiB = 64;
    std::string why;
    if (!EnoughDescriptors(kClients + 64, &why)) GTEST_SKIP() << why;
    ServerProcess server({"--read-limit", "1000"});
    const long before = PeakResidentKiB(server.Pid());
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.Port()));
        clients.back()->Send(Hex("00 00 00 01 FF FF 00"));  // 65,535 body bytes announced, one sent
    }
    // Each is dropped at its read limit, by which time its header was read.
    ASSERT_EQ(server.WaitForLines("incomplete after 1000 ms: 1 of 65535 body bytes", kClients),
              static_cast<std::size_t>(kClients));
    const long grown = PeakResidentKiB(server.Pid()) - before;
    // A tenth of a body each leaves room for the connections' own state.
    EXPECT_LT(grown, kClients * kLargestBodyKiB / 10) << "peak resident size grew by " << grown << " KiB";
    EXPECT_EQ(ToHex(tool_testing::Exchange(server.Port(), Hex(kExampleRemoteReq)).bytes), kRemoteReqReply);
}

}  // namespace
