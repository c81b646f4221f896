// SPDX-License-Identifier: MIT
// Sustained requests against a service on the same machine that waits for
// the client to close: every request leaves its local port in TIME_WAIT for
// a minute. With the port picked when the socket is bound, those ports
// cannot serve again and requests fail once the range is used up; picked at
// connect time, a port in TIME_WAIT towards the service is taken again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rovuzozivoze.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

constexpr int kFirstPort = 50000;
constexpr int kPorts = 100;
constexpr int kLanes = 8;
constexpr int kRequestsPerLane = 50;  // 400 requests: four times the ports
constexpr int kAnswer = 4711;

TEST(LocalPorts, FourTimesMoreRequestsThanEphemeralPortsAllSucceed) {
    NarrowLocalPorts(kFirstPort, kFirstPort + kPorts - 1);
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, kAnswer)), AwaitClientClose()},
                      PeerOptions{.servers = kLanes, .keepRequests = false});
    std::atomic<int> failures{0};
    std::atomic<int> firstFailure{0};
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes.emplace_back([&] {
            for (int i = 0; i < kRequestsPerLane; ++i) {
                const int result = ZEPSimRemoteReq(1, "", "127.0.0.1", "", "", 0, 0);
                if (result != kAnswer && failures.fetch_add(1) == 0) firstFailure = result;
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    EXPECT_EQ(failures.load(), 0) << "first failing result: " << firstFailure.load();
    peer.Stop();
    EXPECT_EQ(peer.Connections(), kLanes * kRequestsPerLane);
}

}  // namespace
