// SPDX-License-Identifier: MIT
// rovuzozivoze-server's answers: the reply per request type and option, what
// each --fault mode does to it, and the log line that records it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::Ending;
using tool_testing::ServerProcess;

const char* const kRemoteReq = testing_support::kExampleRemoteReq;
const char* const kTestSend = testing_support::kExampleTestSend;

// One request sent to a freshly started server, with what must come back and what must be logged.
// The test compares `answer` as text with the output of ToHex, so the hex must keep that spelling:
// upper case, single spaces, and an empty string when no bytes are expected.
struct AnswerCase {
    const char* name;
    std::vector<std::string> serverArgs;
    const char* request;
    const char* answer;  // the bytes the client receives, in hex
    Ending ending;
    const char* logged;  // the end of the log line
};

// `text` is `pattern` with each 'd' standing for any digit.
bool MatchesDigits(const std::string& text, const std::string& pattern) {
    // Equal sizes keep pattern[i] in range below. Empty text fails even against an empty pattern,
    // so a missing port number in a log line cannot pass as zero digits.
    if (text.size() != pattern.size() || text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

class ServerAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ServerAnswer, SendsTheRepliesBytesAndLogsThem) {
    const AnswerCase& c = GetParam();
    ServerProcess server(c.serverArgs);
    // A silent service must be told apart from a slow one: wait long enough.
    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(c.request), 1500);
    EXPECT_EQ(ToHex(answer.bytes), c.answer);
    // The bytes alone cannot separate silent, close and reset, which all deliver nothing. Their
    // endings differ: Quiet, Closed and Reset.
    EXPECT_EQ(answer.ending, c.ending);
    const std::string line = server.WaitForLine(" type=");
    // The time and the client's port change from run to run, so the start of the line is left out.
    // Matching up to the end still catches stray text after the reply or the fault note.
    EXPECT_TRUE(line.ends_with(c.logged)) << line;
}

// A reply is four bytes repeating the request type, two bytes of body length, then the body, high
// byte first: with --value -7 the body is FF FF FF F9. The faults differ in how length and body
// disagree: header-only announces 4 bytes and sends none, long-body announces 6 and does send 6,
// trailing announces 4 and adds four more after them. test_send_refused passes --value 9 as well,
// to show that the refusal's 1 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAnswer,
    ::testing::Values(
        AnswerCase{"remote_req_answered_with_its_selector", {}, kRemoteReq, "00 00 00 01 00 04 00 00 00 03",
                   Ending::Closed, " reply=[00 00 00 01 00 04 00 00 00 03]"},
        AnswerCase{"remote_req_answered_with_value", {"--value", "-7"}, kRemoteReq, "00 00 00 01 00 04 FF FF FF F9",
                   Ending::Closed, " reply=[00 00 00 01 00 04 FF FF FF F9]"},
        AnswerCase{"test_send_accepted", {}, kTestSend, "00 00 00 02 00 04 00 00 00 00", Ending::Closed,
                   " reply=[00 00 00 02 00 04 00 00 00 00]"},
        AnswerCase{"test_send_refused", {"--refuse", "--value", "9"}, kTestSend, "00 00 00 02 00 04 00 00 00 01",
                   Ending::Closed, " reply=[00 00 00 02 00 04 00 00 00 01]"},
        AnswerCase{"refuse_leaves_remote_req_alone", {"--refuse"}, kRemoteReq, "00 00 00 01 00 04 00 00 00 03",
                   Ending::Closed, " reply=[00 00 00 01 00 04 00 00 00 03]"},
        AnswerCase{"silent", {"--fault", "silent"}, kRemoteReq, "", Ending::Quiet,
                   " reply=none fault=silent, holding the connection until the client closes it"},
        AnswerCase{"close", {"--fault", "close"}, kRemoteReq, "", Ending::Closed, " reply=none fault=close, closing"},
        AnswerCase{"header_only", {"--fault", "header-only"}, kTestSend, "00 00 00 02 00 04", Ending::Closed,
                   " reply=[00 00 00 02 00 04] fault=header-only"},
        AnswerCase{"reset", {"--fault", "reset"}, kRemoteReq, "", Ending::Reset,
                   " reply=none fault=reset, resetting the connection"},
        AnswerCase{"zero_body", {"--fault", "zero-body"}, kRemoteReq, "00 00 00 01 00 00", Ending::Closed,
                   " reply=[00 00 00 01 00 00] fault=zero-body"},
        AnswerCase{"long_body", {"--fault", "long-body", "--value", "5"}, kRemoteReq,
                   "00 00 00 01 00 06 00 00 00 05 00 00", Ending::Closed,
                   " reply=[00 00 00 01 00 06 00 00 00 05 00 00] fault=long-body"},
        AnswerCase{"trailing", {"--fault", "trailing"}, kTestSend, "00 00 00 02 00 04 00 00 00 00 DE AD BE EF",
                   Ending::Closed, " reply=[00 00 00 02 00 04 00 00 00 00 DE AD BE EF] fault=trailing"},
        AnswerCase{"split", {"--fault", "split"}, kRemoteReq, "00 00 00 01 00 04 00 00 00 03", Ending::Closed,
                   " reply=[00 00 00 01 00 04 00 00 00 03] fault=split"},
        AnswerCase{"slow", {"--fault", "slow:20"}, kTestSend, "00 00 00 02 00 04 00 00 00 00", Ending::Closed,
                   " reply=[00 00 00 02 00 04 00 00 00 00] fault=slow:20"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PacedCase {
    const char* name;
    const char* fault;
    // Must agree with the delay that `fault` produces, since the test derives its minimum time
    // from this number and not from the option text.
    int gapMs;
};

class ServerPacedReply : public ::testing::TestWithParam<PacedCase> {};

TEST_P(ServerPacedReply, SendsTheReplyAByteAtATime) {
    const PacedCase& c = GetParam();
    ServerProcess server({"--fault", c.fault});
    // Started after the server object is built, so that its construction does not count towards
    // the elapsed time and hide a reply sent too fast.
    const auto start = std::chrono::steady_clock::now();
    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(kRemoteReq));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Six header bytes and four body bytes, which is where the nine gaps below come from.
    EXPECT_EQ(answer.bytes.size(), 10u);
    // Bytes that leave this far apart cannot all arrive in one read.
    EXPECT_GT(answer.pieces, 1);
    // Nine gaps at least: a lower bound, which load can only lengthen.
    EXPECT_GE(elapsed, std::chrono::milliseconds(9 * c.gapMs));
}

// The minimum times come to 9 * 50 = 450 ms for split and 9 * 30 = 270 ms for slow:30.
INSTANTIATE_TEST_SUITE_P(Cases, ServerPacedReply,
                         ::testing::Values(PacedCase{"split", "split", 50}, PacedCase{"slow_30", "slow:30", 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerLog, DecodesEveryFieldWithTimePeerAndEscapes) {
    ServerProcess server;
    // Selector 8; text1 holds a quote, a backslash, control bytes and high
    // bytes; text2 a space; text3 empty; byte1 FF, byte2 00.
    const Bytes text1{'a', '"', '\\', '\n', '\t', '\r', 0x00, 0x7F, 0xFF};
    Bytes body = Hex("00 00 00 08");
    // The text length is two bytes, high byte first. The high byte is fixed at zero, so text1 must
    // stay within 255 bytes; its 9 bytes give 00 09.
    body.push_back(0x00);
    body.push_back(static_cast<std::uint8_t>(text1.size()));
    body.insert(body.end(), text1.begin(), text1.end());
    // Length 3 and "x y", length 0 with no text, then the two single bytes. With the selector and
    // text1 the body comes to 24 bytes.
    const Bytes rest = Hex("00 03 78 20 79  00 00  FF 00");
    body.insert(body.end(), rest.begin(), rest.end());
    const tool_testing::Answer answer =
        tool_testing::Exchange(server.Port(), Frame(1, static_cast<std::uint16_t>(body.size()), body));
    EXPECT_EQ(ToHex(answer.bytes), "00 00 00 01 00 04 00 00 00 08");
    const std::string line = server.WaitForLine(" type=1 ");
    // "YYYY-MM-DD HH:MM:SS.mmm 127.0.0.1:PORT " and then the fields.
    EXPECT_TRUE(MatchesDigits(line.substr(0, 34), "dddd-dd-dd dd:dd:dd.ddd 127.0.0.1:")) << line;
    const std::size_t fields = line.find(' ', 34);
    // Must stop the test here: with npos, the substr(fields) call further down would throw instead
    // of reporting the line.
    ASSERT_NE(fields, std::string::npos) << line;
    // The port's length is not fixed, so the pattern is made as long as the text found: port 54321
    // puts the space at 39 and gives five 'd's.
    EXPECT_TRUE(MatchesDigits(line.substr(34, fields - 34), std::string(fields - 34, 'd'))) << line;
    // Compares the whole remainder, leading space included. The raw literal shows the escapes
    // exactly as logged: short forms for quote, backslash, newline, tab and return, \xNN for the
    // other unprintable bytes.
    EXPECT_EQ(line.substr(fields),
              R"( type=1 remote-req selector=8 text1="a\"\\\n\t\r\x00\x7F\xFF" text2="x y" text3="" byte1=255 byte2=0 )"
              "reply=[00 00 00 01 00 04 00 00 00 08]");
}

TEST(ServerLog, LogFramesAddsTheRequestBytes) {
    ServerProcess server({"--log-frames"});
    // The answer is dropped because the reply is checked through the log line.
    tool_testing::Exchange(server.Port(), Hex(kTestSend));
    const std::string line = server.WaitForLine(" type=2 ");
    // The frame comes between the decoded fields and the reply, and must be spelled like the
    // constant that was sent.
    EXPECT_TRUE(line.ends_with(" type=2 test-send value1=1 value2=2 value3=3 value4=-1 frame=[" +
                               std::string(kTestSend) + "] reply=[00 00 00 02 00 04 00 00 00 00]"))
        << line;
}

}  // namespace
