// SPDX-License-Identifier: MIT
// ZEPSimRemoteReq against the scripted peer, through whichever calls the
// suite supplies (see request_calls.h).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/request_calls.h"
#include "support/result_rows.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "rovuzozivoze/protocol.h"

namespace {

using namespace testing_support;

// The documented results, pinned here rather than taken from the library.
constexpr int kFailed = 2;
// A service may also reply 8, which is passed on unchanged, so the cases expecting this result
// check the connection count too.
constexpr int kNoService = 8;

// Bound during the initialisation of globals, so CallsUnderTest must not depend on anything set up
// in main. Being a global, it can be used in the lambdas below without a capture.
RequestCalls& calls = CallsUnderTest();

// Builds one services line, a name, a tab, then port/protocol, with the port the scripted peer
// listens on.
std::string ServiceLine(const char* name, const char* protocol) {
    return std::string(name) + "\t" + std::to_string(ServicePort()) + "/" + protocol + "\n";
}

class RemoteReqResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(RemoteReqResult, MapsTheReplyToTheDocumentedResult) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    // Every row gets as far as the reply.
    EXPECT_EQ(calls.Answered([] { return calls.Remote(4, "t1", "127.0.0.1", "t2", "t3", 9, 10); }), c.result);
    peer.Stop();
    // Exactly one connection: a failed reply must not lead to a second try.
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteReqResult, ::testing::ValuesIn(RemoteReqResultRows()), ResultCaseName);

// The host is used for connecting only and does not appear in the frame. Of byte1 the low eight
// bits are sent: 257 goes out as 01.
TEST(RemoteReq, SendsTheDocumentedExampleBytes) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    EXPECT_EQ(calls.Remote(3, "ab", "localhost", "", "xyz", 257, 7), 5);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), kExampleRemoteReq);
}

TEST(RemoteReq, ConcurrentCallersEachGetTheirOwnAnswer) {
    // The peer answers each request with its selector times 1000 plus byte1.
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        // Be32 reads bytes 6 to 9, the selector after the 6-byte header, and throws on a shorter
        // request; this check comes first. byte1 is the last byte but one.
        if (request.size() < 12) return Script{CloseNow()};
        return Script{Send(Reply(1, Be32(request, 6) * 1000 + request[request.size() - 2]))};
    });
    constexpr int kThreads = 16;
    const std::vector<int> results = calls.RemoteFromThreads(kThreads);
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kThreads));
    // Selectors repeat after eight threads, so byte1 tells the callers apart: threads 2 and 10
    // both send selector 3 but expect 3002 and 3010.
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], (1 + i % 8) * 1000 + i) << i;
    peer.Stop();
    EXPECT_EQ(peer.Connections(), kThreads);
}

// Null and empty texts give the same 12-byte body (0C): 4 for the selector, three zero lengths of
// 2 each, and 2 single bytes. Selectors 8 and 1 are the two ends of the accepted range.
TEST(RemoteReq, NullOrEmptyTextsAndHostGoToTheDefaultHostAsEmptyFields) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 1))});
    EXPECT_EQ(calls.Remote(8, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0), 1);
    EXPECT_EQ(calls.Remote(1, "", "", "", "", 0, 0), 1);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 0C 00 00 00 08 00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(peer.Requests()[1]), "00 00 00 01 00 0C 00 00 00 01 00 00 00 00 00 00 00 00");
}

// The peer is listening and would answer 0, so a selector that slipped through would show both in
// the result and in the connection count.
TEST(RemoteReq, SelectorOutsideOneToEightIsRefusedWithoutAConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    for (int selector : {0, 9, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(calls.WithoutLeak([selector] { return calls.Remote(selector, "a", "", "b", "c", 0, 0); }), -1)
            << selector;
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

// Services databases without a TCP entry for the service.
struct MissingEntry {
    const char* name;
    const char* protocol;  // of the only entry for the service; nullptr: none at all
};

class RemoteReqMissingServiceEntry : public ::testing::TestWithParam<MissingEntry> {};

TEST_P(RemoteReqMissingServiceEntry, GivesEightWithoutAConnection) {
    const char* protocol = GetParam().protocol;
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    {
        // The returned handle keeps the replacement in force and must stay in a named variable;
        // dropped at once, it would end the replacement before the call.
        const auto services = calls.Services(ServicesText(protocol ? ServiceLine(sim::SIM_SERVICE_NAME, protocol) : ""));
        EXPECT_EQ(calls.Remote(1, "", "", "", "", 0, 0), kNoService);
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteReqMissingServiceEntry,
                         ::testing::Values(MissingEntry{"no_entry", nullptr}, MissingEntry{"udp_only", "udp"}),
                         [](const ::testing::TestParamInfo<MissingEntry>& info) { return info.param.name; });

// A failed lookup would give 8, so 31 shows that the entry was found and the peer reached.
TEST(RemoteReq, ServiceNameMatchesInAnyCase) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 31))});
    const auto lower = calls.Services(ServicesText(ServiceLine("kavondrex", "tcp")));
    EXPECT_EQ(calls.Remote(1, "", "", "", "", 0, 0), 31);
}

TEST(RemoteReq, NobodyListeningOrUnresolvableHostGivesTwo) {
    // Called for its effect, with the result dropped and no peer started. The expected 2 means the
    // calls got past the service lookup, which would otherwise have given 8.
    ServicePort();
    EXPECT_EQ(calls.WithoutLeak([] { return calls.Remote(1, "", "", "", "", 0, 0); }), kFailed);
    EXPECT_EQ(calls.WithoutLeak([] { return calls.Remote(1, "", "no-such-host.invalid", "", "", 0, 0); }), kFailed);
}

TEST(RemoteReq, LargestRequestIsSentWholeAndOneByteMoreIsRefusedUnsent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 65535))});
    // The body: selector, three length fields and two bytes, then the texts.
    const std::string big(sim::SIM_MAX_BODY - sim::SIM_REMOTE_REQ_BODY - 2, 'x');
    // The texts fill what the 12 fixed bytes leave: 65521 + 1 + 1 + 12 = 65535, the largest value
    // a 16-bit length field can hold.
    EXPECT_EQ(calls.Remote(2, big, "", "y", "z", 0, 0), 65535);
    // One more byte makes 65536. The result is 2, not the -1 of a refused selector.
    EXPECT_EQ(calls.Remote(2, big, "", "yy", "z", 0, 0), kFailed);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);  // the refused one never connected
    const Bytes sent = peer.Requests()[0];
    ASSERT_EQ(sent.size(), sim::SIM_HEADER_SIZE + sim::SIM_MAX_BODY);
    EXPECT_EQ(ToHex(Bytes(sent.begin(), sent.begin() + 6)), "00 00 00 01 FF FF");
}

}  // namespace
