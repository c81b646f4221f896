// ZEPSimRemoteReq end to end against the scripted peer (inside the sandbox).
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/message.h"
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
    EXPECT_EQ(ZEPSimRemoteReq(4, "t1", "127.0.0.1", "t2", "t3", 9, 10), c.result);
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
        EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), SIM_NO_SERVICE);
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
    ScopedServices udp(ServicesText("KAVONDREX\t" + std::to_string(ServicePort()) + "/udp\n"));
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), SIM_NO_SERVICE);
}

TEST(RemoteReq, NobodyListeningOrUnresolvableHostGivesTwo) {
    ServicePort();
    const int before = OpenDescriptors();
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "", "", "", 0, 0), SIM_FAILED);
    EXPECT_EQ(ZEPSimRemoteReq(1, "", "no-such-host.invalid", "", "", 0, 0), SIM_FAILED);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(RemoteReq, LargestRequestIsSentWholeAndOneByteMoreIsRefusedUnsent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 65535))});
    const std::string big(SIM_MAX_BODY - 12 - 2, 'x');
    EXPECT_EQ(ZEPSimRemoteReq(2, big.c_str(), "", "y", "z", 0, 0), 65535);
    EXPECT_EQ(ZEPSimRemoteReq(2, big.c_str(), "", "yy", "z", 0, 0), SIM_FAILED);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);  // the refused one never connected
    const Bytes sent = peer.Requests()[0];
    ASSERT_EQ(sent.size(), 6 + SIM_MAX_BODY);
    EXPECT_EQ(ToHex(Bytes(sent.begin(), sent.begin() + 6)), "00 00 00 01 FF FF");
}

TEST(Exchange, SilentPeerTimesOutWithinTheLimit) {
    ScriptedPeer peer(ServicePort(), Script{Pause(2500)});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, "", "", "", "", 0, 0));
    EXPECT_EQ(message.Exchange(1), SIM_FAILED);
}

// A peer that never reads: the send or the reply wait must end with the limit.
TEST(Exchange, PeerThatNeverReadsFailsWithinTheLimit) {
    ScriptedPeer peer(ServicePort(), Script{Pause(3000)}, PeerOptions{.readRequest = false, .receiveBuffer = 1024});
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(1, std::string(SIM_MAX_BODY - 12, 'r'), "", "", "", 0, 0));
    EXPECT_EQ(message.Exchange(1), SIM_FAILED);
}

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
