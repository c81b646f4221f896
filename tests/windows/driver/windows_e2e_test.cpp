// SPDX-License-Identifier: MIT
// The DLL's exports end to end under Wine: dll_probe.exe makes each call as a
// Windows host application would, the scripted peer plays the service on
// loopback, and the results and the bytes on the wire are judged here.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/result_rows.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using windows_driver::ProbeResult;
using windows_driver::RunProbe;
using windows_driver::ScopedWineServices;

// Probe arguments: "=TEXT" is a text, "null" a null pointer.
int Remote(int selector, const char* text1, const char* host, const char* text2, const char* text3, int byte1,
           int byte2) {
    return ProbeResult("dll_probe", {"remote", std::to_string(selector), text1, host, text2, text3,
                                     std::to_string(byte1), std::to_string(byte2)});
}

int TestSend(const char* host, int v1, int v2, int v3, int v4) {
    return ProbeResult("dll_probe", {"test-send", host, std::to_string(v1), std::to_string(v2), std::to_string(v3),
                                     std::to_string(v4)});
}

std::string KavondrexLine(const char* name, const char* protocol) {
    return std::string(name) + "\t" + std::to_string(ServicePort()) + "/" + protocol + "\n";
}

class RemoteReqResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(RemoteReqResult, MapsTheReplyToTheDocumentedResult) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    EXPECT_EQ(Remote(4, "=t1", "=127.0.0.1", "=t2", "=t3", 9, 10), c.result);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteReqResult, ::testing::ValuesIn(RemoteReqResultRows()), ResultCaseName);

TEST(RemoteReq, SendsTheDocumentedExampleBytes) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    EXPECT_EQ(Remote(3, "=ab", "=localhost", "=", "=xyz", 257, 7), 5);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07");
}

TEST(RemoteReq, NullOrEmptyTextsAndHostGoToTheDefaultHostAsEmptyFields) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 1))});
    EXPECT_EQ(Remote(8, "null", "null", "null", "null", 0, 0), 1);
    EXPECT_EQ(Remote(1, "=", "=", "=", "=", 0, 0), 1);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 0C 00 00 00 08 00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(peer.Requests()[1]), "00 00 00 01 00 0C 00 00 00 01 00 00 00 00 00 00 00 00");
}

TEST(RemoteReq, SelectorOutsideOneToEightIsRefusedWithoutAConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    for (int selector : {0, 9, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Remote(selector, "=a", "=", "=b", "=c", 0, 0), -1) << selector;
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(RemoteReq, MissingServiceEntryGivesEightWithoutAConnection) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    {
        ScopedWineServices none(ServicesText(""));
        EXPECT_EQ(Remote(1, "=", "=", "=", "=", 0, 0), 8);
    }
    {
        ScopedWineServices udpOnly(ServicesText(KavondrexLine("KAVONDREX", "udp")));
        EXPECT_EQ(Remote(1, "=", "=", "=", "=", 0, 0), 8);
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(RemoteReq, ServiceNameMatchesInAnyCase) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 31))});
    ScopedWineServices lower(ServicesText(KavondrexLine("kavondrex", "tcp")));
    EXPECT_EQ(Remote(1, "=", "=", "=", "=", 0, 0), 31);
}

TEST(RemoteReq, NobodyListeningOrUnresolvableHostGivesTwo) {
    ServicePort();
    EXPECT_EQ(Remote(1, "=", "=", "=", "=", 0, 0), 2);
    EXPECT_EQ(Remote(1, "=", "=no-such-host.invalid", "=", "=", 0, 0), 2);
}

TEST(RemoteReq, LargestRequestIsSentWholeAndOneByteMoreIsRefusedUnsent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 65535))});
    const std::string big = "*" + std::to_string(65535 - 12 - 2) + ":x";
    EXPECT_EQ(Remote(2, big.c_str(), "=", "=y", "=z", 0, 0), 65535);
    EXPECT_EQ(Remote(2, big.c_str(), "=", "=yy", "=z", 0, 0), 2);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);  // the refused one never connected
    const Bytes sent = peer.Requests()[0];
    ASSERT_EQ(sent.size(), 6u + 65535u);
    EXPECT_EQ(ToHex(Bytes(sent.begin(), sent.begin() + 6)), "00 00 00 01 FF FF");
}

TEST(RemoteReq, ConcurrentFirstCallersEachGetTheirOwnAnswer) {
    // The peer answers each request with its selector times 1000 plus byte1.
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        if (request.size() < 12) return Script{CloseNow()};
        return Script{Send(Reply(1, Be32(request, 6) * 1000 + request[request.size() - 2]))};
    });
    constexpr int kThreads = 16;
    const auto run = RunProbe("dll_probe", {"remote-threads", std::to_string(kThreads)});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(kThreads));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(run.lines[static_cast<std::size_t>(i)], std::to_string((1 + i % 8) * 1000 + i)) << i;
    }
    peer.Stop();
    EXPECT_EQ(peer.Connections(), kThreads);
}

class TestSendResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(TestSendResult, OnlyTypeTwoWithValueZeroIsAccepted) {
    const ResultCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.script);
    // The empty host selects the default host, where the peer listens.
    EXPECT_EQ(TestSend("=", 1, 2, 3, 4), c.result);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestSendResult, ::testing::ValuesIn(TestSendResultRows()), ResultCaseName);

TEST(TestSend, SendsTheValuesAsTheTwentyTwoByteFrame) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    EXPECT_EQ(TestSend("=127.0.0.1", 1, 2, 3, -1), 0);
    EXPECT_EQ(TestSend("=localhost", INT_MIN, INT_MAX, INT_MIN, INT_MAX), 0);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 FF FF FF FF");
    EXPECT_EQ(ToHex(peer.Requests()[1]), "00 00 00 02 00 10 80 00 00 00 7F FF FF FF 80 00 00 00 7F FF FF FF");
}

TEST(TestSend, NoServiceNoListenerOrNullHostGiveMinusOneWithoutAConnection) {
    ServicePort();
    EXPECT_EQ(TestSend("=127.0.0.1", 0, 0, 0, 0), -1);  // nobody listening yet
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    {
        ScopedWineServices none(ServicesText(""));
        EXPECT_EQ(TestSend("=", 0, 0, 0, 0), -1);  // not 8
    }
    EXPECT_EQ(TestSend("null", 1, 2, 3, 4), -1);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(Skeleton, FunctionVariableAndAssignment) {
    const auto run = RunProbe("dll_probe", {"skeleton"});
    ASSERT_EQ(run.exitCode, 0);
    // nRovuzozivoze, fnRovuzozivoze twice, operator= returning *this.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "42", "42", "1"}));
}

// In a fresh process nothing has started Windows Sockets, so creating a
// socket fails with WSANOTINITIALISED (10093) until the library starts it.
TEST(Startup, ConstructorAndEveryRequestStartWindowsSockets) {
    struct {
        const char* by;
        std::vector<std::string> errors;  // before, after
    } cases[] = {
        {"nothing", {"10093", "10093"}},
        {"constructor", {"10093", "0"}},
        {"refused-request", {"10093", "0"}},
    };
    for (const auto& c : cases) {
        const auto run = RunProbe("dll_probe", {"sockets-started-by", c.by});
        ASSERT_EQ(run.exitCode, 0) << c.by;
        EXPECT_EQ(run.lines, c.errors) << c.by;
    }
}

}  // namespace
