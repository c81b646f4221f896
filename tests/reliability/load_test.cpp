// SPDX-License-Identifier: MIT
// Load: many threads at once, the first-call race, and a long run of
// requests, against a peer that serves connections side by side and answers
// each request from its own bytes, so that every caller can tell its own
// answer from anybody else's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/message.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

constexpr int kBadReplySelector = 7;

// Remote requests: the answer is text1 read as a decimal number, except for
// selector 7, which gets a reply of the wrong size. Test-sends: accepted
// when value1 equals value2.
Script Answer(const Bytes& request) {
    if (request.size() == 22 && request[3] == sim::MSG_MULTS_TEST) {
        return Script{Send(Reply(2, Be32(request, 6) == Be32(request, 10) ? 0 : 1))};
    }
    if (request.size() < 12 || request[3] != sim::MSG_REMOTE_REQ) return Script{CloseNow()};
    if (Be32(request, 6) == kBadReplySelector) return Script{Send(Frame(1, 6, Bytes(6, 0)))};
    const std::size_t length = sim::Get16(request, 10);
    const std::string text1(request.begin() + 12, request.begin() + 12 + static_cast<std::ptrdiff_t>(length));
    return Script{Send(Reply(1, std::atoi(text1.c_str())))};
}

PeerOptions Concurrent() { return PeerOptions{.servers = 16, .keepRequests = false}; }

// One request of a kind, with the result it must give. `id` makes the good
// answers unique to the calling thread and round.
struct Outcome {
    int result;
    int expected;
};

Outcome MakeRequest(int kind, int id) {
    const std::string text = std::to_string(id);
    switch (kind) {
        case 0:  // good
            return {ZEPSimRemoteReq(1 + id % 6, text.c_str(), "127.0.0.1", "b", "c", id, 0), id};
        case 1:  // refused: nothing listens on 127.0.0.2
            return {ZEPSimRemoteReq(1, text.c_str(), "127.0.0.2", "", "", 0, 0), CSimMessage::SIM_FAILED};
        case 2:  // no entry for the host name
            return {ZEPSimRemoteReq(1, text.c_str(), "no-such-host.invalid", "", "", 0, 0), CSimMessage::SIM_FAILED};
        case 3:  // bad reply
            return {ZEPSimRemoteReq(kBadReplySelector, text.c_str(), "127.0.0.1", "", "", 0, 0), CSimMessage::SIM_FAILED};
        case 4:  // test-send accepted
            return {ZEPMultsTestSendWin("127.0.0.1", id, id, 0, 0), 0};
        default:  // test-send turned down by the service
            return {ZEPMultsTestSendWin("127.0.0.1", id, id + 1, 0, 0), -1};
    }
}
constexpr int kKinds = 6;

TEST(Load, TwoHundredFiftySixThreadsOfMixedRequestsEachGetTheirOwnAnswers) {
    const int before = OpenDescriptors();
    constexpr int kThreads = 256;
    std::vector<std::string> wrong(kThreads);
    {
        ScriptedPeer peer(ServicePort(), Answer, Concurrent());
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &start, &wrong] {
                start.arrive_and_wait();
                // Each thread goes through every kind, starting at its own.
                for (int k = 0; k < kKinds; ++k) {
                    const int kind = (t + k) % kKinds;
                    const Outcome o = MakeRequest(kind, t * 100 + k);
                    if (o.result != o.expected) {
                        wrong[static_cast<std::size_t>(t)] += " kind " + std::to_string(kind) + ": got " +
                                                              std::to_string(o.result) + " want " +
                                                              std::to_string(o.expected);
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        peer.Stop();
        // Good, bad-reply and both test-sends reach the peer.
        EXPECT_EQ(peer.Connections(), kThreads * 4);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], "") << "thread " << t;
    EXPECT_EQ(OpenDescriptors(), before);
}

// CTest runs each case in a process of its own, so these are the process's
// first requests, all released at the same instant.
TEST(Load, FirstRequestsOfManyThreadsAtTheSameInstant) {
    ASSERT_EQ(g_bSocketsReady, 0) << "not a fresh process";
    ScriptedPeer peer(ServicePort(), Answer, Concurrent());
    constexpr int kThreads = 256;
    std::vector<int> results(kThreads, 0);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &start, &results] {
            start.arrive_and_wait();
            results[static_cast<std::size_t>(t)] = MakeRequest(0, 1000 + t).result;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[static_cast<std::size_t>(t)], 1000 + t) << "thread " << t;
    EXPECT_EQ(g_bSocketsReady, 1);
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Every request closes twice with a 100 ms pause each, so 10,000 of them one
// after another would take over half an hour; they run in lanes instead,
// each lane one request after another (ROVUZOZIVOZE_LOAD_LANES=1 runs them
// strictly in sequence).
int Lanes() {
    const char* lanes = std::getenv("ROVUZOZIVOZE_LOAD_LANES");
    const int n = lanes != nullptr ? std::atoi(lanes) : 100;
    return n >= 1 && n <= 1000 ? n : 100;
}

// `total` requests, alternating remote requests and test-sends; counts the
// ones whose result was wrong.
int RunLanes(int lanes, int total, int firstId) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([=, &wrong] {
            for (int i = lane; i < total; i += lanes) {
                const Outcome o = MakeRequest(i % 2 == 0 ? 0 : 4, firstId + i);
                if (o.result != o.expected) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return wrong.load();
}

TEST(Load, TenThousandRequestsLeaveDescriptorsAndMemoryAsTheyWere) {
    ScriptedPeer peer(ServicePort(), Answer, Concurrent());
    const int lanes = Lanes();
    // The first thousand let the allocator, the resolver and the thread
    // stacks settle; the other nine thousand must not add to them.
    ASSERT_EQ(RunLanes(lanes, 1000, 0), 0);
    const int descriptors = OpenDescriptors();
    const long resident = ResidentBytes();
    ASSERT_EQ(RunLanes(lanes, 9000, 1000), 0);
    const long grown = ResidentBytes() - resident;
    EXPECT_EQ(OpenDescriptors(), descriptors);
    std::cout << "[ memory   ] resident after 1,000 requests: " << resident / 1024 << " KiB; grown over 9,000 more: "
              << grown / 1024 << " KiB (" << lanes << " lanes)\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizer runtimes hold freed memory back on purpose, so the bound
    // holds in the plain build only; there the leak check of the address
    // sanitizer build is the exact test. 9,000 requests leaking even 100
    // bytes each would pass this bound.
    EXPECT_LT(grown, 512 * 1024);
#endif
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 10000);
}

}  // namespace
