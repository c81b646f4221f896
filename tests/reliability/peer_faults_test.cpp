// SPDX-License-Identifier: MIT
// Peer faults: every way a peer can cut, split, stall or spoil the reply, and
// what the request gives back for each. Every case also leaves the process
// with the descriptors it had.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rovuzozivoze.h"
#include "rovuzozivoze/message.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using std::chrono::steady_clock;

constexpr int kAnswer = 0x01020304;
const Bytes kReply = Reply(1, kAnswer);

struct FaultCase {
    std::string name;
    Script script;
    PeerOptions options;
    std::size_t textSize;  // text1's length: 60,000 makes the send take many rounds
    int limit;             // 0: the exported call (its 300 s waits); else Exchange(limit)
    int result;            // the exported result; for Exchange, SIM_FAILED or the reply's value
    int sendBuffer = 0;    // caps the sandbox's TCP send buffers (0: the default)
};

// The request as the case asks for it; for Exchange the value of a good
// reply stands in for SIM_OK so that one column holds both kinds of result.
int MakeRequest(const FaultCase& c) {
    const std::string text1(c.textSize, 'p');
    if (c.limit == 0) return ZEPSimRemoteReq(5, text1.c_str(), "127.0.0.1", "two", "three", 1, 2);
    CSimMessage message;
    if (!message.BuildRemoteReq(5, text1, "127.0.0.1", "two", "three", 1, 2)) return -100;
    const int rc = message.Exchange(c.limit);
    if (rc != CSimMessage::SIM_OK) return rc;
    int type = 0;
    int value = 0;
    message.GetReply(type, value);
    return value;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class PeerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PeerFault, GivesTheDocumentedResultAndKeepsNoDescriptor) {
    const FaultCase& c = GetParam();
    if (c.sendBuffer > 0) LimitSendBuffers(c.sendBuffer);
    const int before = OpenDescriptors();
    ScriptedPeer peer(ServicePort(), c.script, c.options);
    const auto start = steady_clock::now();
    EXPECT_EQ(MakeRequest(c), c.result);
    const auto elapsed = steady_clock::now() - start;
    if (c.limit > 0) {
        // A correctness bound, not a speed target: the peer stays silent for
        // 3 s, so ending before that shows the limit (plus the two 100 ms
        // close pauses and a generous second) is what ended the wait.
        EXPECT_LT(elapsed, std::chrono::seconds(c.limit) + std::chrono::milliseconds(1200));
    }
    peer.Stop();  // the peer's own descriptors go with it
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(peer.Connections(), 1);
}

Bytes Head(std::size_t count) { return Bytes(kReply.begin(), kReply.begin() + static_cast<std::ptrdiff_t>(count)); }

std::vector<FaultCase> Cases() {
    std::vector<FaultCase> cases;
    const PeerOptions normal;
    const PeerOptions neverReads{.readRequest = false, .receiveBuffer = 1024};
    for (std::size_t k = 0; k < 10; ++k) {
        cases.push_back({"close_after_" + std::to_string(k) + "_bytes", {Send(Head(k)), CloseNow()}, normal, 8, 0,
                         CSimMessage::SIM_FAILED});
    }
    for (std::size_t k = 1; k < 10; ++k) {
        cases.push_back({"split_" + std::to_string(k) + "_" + std::to_string(10 - k),
                         SendInPieces(kReply, {k, 10 - k}, 40), normal, 8, 0, kAnswer});
    }
    cases.push_back({"ten_single_bytes", SendInPieces(kReply, std::vector<std::size_t>(10, 1), 25), normal, 8, 0,
                     kAnswer});
    cases.push_back({"reset_after_reading_request", {ResetNow()}, normal, 8, 0, CSimMessage::SIM_FAILED});
    // With small send buffers the 60 KB request takes many sends; the peer
    // resets while the library is still sending it.
    cases.push_back({"reset_during_large_send", {Pause(200), ResetNow()}, neverReads, 60000, 0, CSimMessage::SIM_FAILED, 4096});
    // The same after the peer's end of stream: the send that follows the
    // reset fails with EPIPE, the one failure that raises SIGPIPE unless
    // the send says otherwise.
    cases.push_back({"half_close_then_reset_during_large_send", {Pause(100), HalfClose(), Pause(100), ResetNow()},
                     neverReads, 60000, 0, CSimMessage::SIM_FAILED, 4096});
    cases.push_back({"never_reads_short_limit", {Pause(3000)}, neverReads, 60000, 1, CSimMessage::SIM_FAILED, 4096});
    cases.push_back({"silence_short_limit", {Pause(3000)}, normal, 8, 1, CSimMessage::SIM_FAILED});
    cases.push_back({"header_then_silence_short_limit", {Send(Head(6)), Pause(3000)}, normal, 8, 1, CSimMessage::SIM_FAILED});
    Bytes trailing = kReply;
    trailing.insert(trailing.end(), {0xEE, 0xDD, 0xCC});
    cases.push_back({"trailing_bytes", {Send(trailing)}, normal, 8, 0, kAnswer});
    cases.push_back({"body_length_0", {Send(Frame(1, 0, {}))}, normal, 8, 0, CSimMessage::SIM_FAILED});
    cases.push_back({"body_length_6", {Send(Frame(1, 6, Bytes(6, 0x11)))}, normal, 8, 0, CSimMessage::SIM_FAILED});
    constexpr auto kMax = static_cast<std::uint16_t>(sim::SIM_MAX_BODY);
    cases.push_back({"body_length_65535_complete", {Send(Frame(1, kMax, Bytes(kMax, 0x22)))}, normal, 8, 0,
                     CSimMessage::SIM_FAILED});
    cases.push_back({"body_length_65535_cut_short", {Send(Frame(1, kMax, Bytes(1000, 0x22))), CloseNow()}, normal, 8,
                     0, CSimMessage::SIM_FAILED});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerFault, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
