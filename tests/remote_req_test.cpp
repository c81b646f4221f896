// SPDX-License-Identifier: MIT
// ZEPSimRemoteReq end to end against the scripted peer (inside the sandbox).
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/socket.h"
#include "support/result_rows.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

class RemoteReqResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(RemoteReqResult, MapsTheReplyToTheDocumentedResult) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    const int before = OpenDescriptors();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZEPSimRemoteReq(4, "t1", "127.0.0.1", "t2", "t3", 9, 10), c.result);
    // Every row gets as far as the reply, so the connection is closed twice,
    // each close with its pause.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS));
    EXPECT_EQ(OpenDescriptors(), before);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteReqResult, ::testing::ValuesIn(RemoteReqResultRows()), ResultCaseName);

TEST(RemoteReq, SendsTheDocumentedExampleBytes) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    EXPECT_EQ(ZEPSimRemoteReq(3, "ab", "localhost", "", "xyz", 257, 7), 5);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07");
}

TEST(RemoteReq, NullTextsAndHostGoToTheDefaultHostAsEmptyFields) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 1))});
    EXPECT_EQ(ZEPSimRemoteReq(8, nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), 1);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 0C 00 00 00 08 00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(peer.Requests()[1]), "00 00 00 01 00 0C 00 00 00 01 00 00 00 00 00 00 00 00");
}

TEST(RemoteReq, SelectorOutsideOneToEightIsRefusedWithoutAConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    for (int selector : {0, 9, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(ZEPSimRemoteReq(selector, "a", "", "b", "c", 0, 0), -1) << selector;
    }
    EXPECT_EQ(g_bSocketsReady.load(), 1);  // even a refused call starts the socket layer
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(RemoteReq, MissingServiceEntryGivesEightWithoutAConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    {
        ScopedServices none(ServicesText(""));
        EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), CSimMessage::SIM_NO_SERVICE);
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(RemoteReq, ServiceEntryIsFoundInLowerCaseToo) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer peer(port, Script{Send(Reply(1, 31))});
    ScopedServices lower(ServicesText("kavondrex\t" + std::to_string(port) + "/tcp\n"));
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), 31);
}

TEST(RemoteReq, ServiceEntryForUdpOnlyDoesNotCount) {
    const std::string line = std::string(sim::SIM_SERVICE_NAME) + "\t" + std::to_string(ServicePort()) + "/udp\n";
    ScopedServices udp(ServicesText(line));
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), CSimMessage::SIM_NO_SERVICE);
}

TEST(RemoteReq, NobodyListeningOrUnresolvableHostGivesTwo) {
    ServicePort();
    const int before = OpenDescriptors();
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), CSimMessage::SIM_FAILED);
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "no-such-host.invalid", "", "", 0, 0), CSimMessage::SIM_FAILED);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(RemoteReq, LargestRequestIsSentWholeAndOneByteMoreIsRefusedUnsent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 65535))});
    const std::string big(sim::SIM_MAX_BODY - 12 - 2, 'x');
    EXPECT_EQ(ZEPSimRemoteReq(2, big.c_str(), "", "y", "z", 0, 0), 65535);
    EXPECT_EQ(ZEPSimRemoteReq(2, big.c_str(), "", "yy", "z", 0, 0), CSimMessage::SIM_FAILED);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);  // the refused one never connected
    const Bytes sent = peer.Requests()[0];
    ASSERT_EQ(sent.size(), 6 + sim::SIM_MAX_BODY);
    EXPECT_EQ(ToHex(Bytes(sent.begin(), sent.begin() + 6)), "00 00 00 01 FF FF");
}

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

TEST(RemoteReq, ConcurrentCallersEachGetTheirOwnAnswer) {
    // The peer answers each request with its selector times 1000 plus byte1.
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        if (request.size() < 12) return Script{CloseNow()};
        return Script{Send(Reply(1, Be32(request, 6) * 1000 + request[request.size() - 2]))};
    });
    constexpr int kThreads = 16;
    std::vector<int> results(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &results] {
            const std::string text(static_cast<std::size_t>(i) * 7, 't');
            results[static_cast<std::size_t>(i)] = ZEPSimRemoteReq(1 + i % 8, text.c_str(), "", "", "", i, 0);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], (1 + i % 8) * 1000 + i) << i;
}

}  // namespace
