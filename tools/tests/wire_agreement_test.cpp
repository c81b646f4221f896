// SPDX-License-Identifier: MIT
// The library, the client and the service agree on the documented example
// frames byte for byte: whoever sends an example, the service receives and
// decodes exactly its bytes, and its reply is the documented reply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rovuzozivoze.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::ServerProcess;

// Sends two example frames to a freshly started service by three routes: the command-line client,
// the library call and raw bytes over a socket. Each route is first checked by what its sender
// gets back, then by the service's log line, which must show the same decoded fields, frame bytes
// and reply bytes whichever route was taken.
struct Example {
    const char* name;
    const char* frame;    // as documented
    const char* decoded;  // the service's reading of it
    const char* reply;    // as documented, with the service answering 5
    std::vector<std::string> cliArgs;
    std::function<int()> libraryCall;
    const char* result;  // what the request function returns
};

// The library call passes 257 for byte1 while the frame carries 1: only the low eight bits travel
// (257 - 256 = 1). The test_send reply is type 2, body length 4 and value 0, so its result is "0"
// although the service is started with value 5.
const Example kExamples[] = {
    {"remote_req", testing_support::kExampleRemoteReq,
     "type=1 remote-req selector=3 text1=\"ab\" text2=\"\" text3=\"xyz\" byte1=1 byte2=7",
     testing_support::kExampleReply5,
     {"remote-req", "3", "--text1", "ab", "--text3", "xyz", "--byte1", "1", "--byte2", "7"},
     [] { return ZEPSimRemoteReq(3, "ab", "", "", "xyz", 257, 7); }, "5"},
    {"test_send", testing_support::kExampleTestSend,
     "type=2 test-send value1=1 value2=2 value3=3 value4=-1", "00 00 00 02 00 04 00 00 00 00",
     {"test-send", "1", "2", "3", "-1"}, [] { return ZEPMultsTestSendWin("", 1, 2, 3, -1); }, "0"},
};

enum class Sender { Cli, Library, RawBytes };

struct AgreementCase {
    const char* name;
    const Example* example;
    Sender sender;
};

class WireAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(WireAgreement, TheServiceReceivesTheExampleAndAnswersWithTheExampleReply) {
    const Example& example = *GetParam().example;
    // Must be running before anything is sent. Only the raw route is handed its port; the client
    // and the library call have to find it themselves.
    ServerProcess server({"--log-frames", "--value", "5"});
    switch (GetParam().sender) {
        case Sender::Cli: {
            const tool_testing::ProcessResult run = tool_testing::RunCli(example.cliArgs);
            EXPECT_EQ(run.out, std::string(example.result) + "\n");
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            break;
        }
        case Sender::Library:
            EXPECT_EQ(std::to_string(example.libraryCall()), example.result);
            break;
        case Sender::RawBytes:
            EXPECT_EQ(ToHex(tool_testing::Exchange(server.Port(), Hex(example.frame)).bytes), example.reply);
            break;
    }
    // The client and library routes see only the result, so this line is where their frame and
    // reply bytes are compared. Matching the end of the line leaves whatever the service logs
    // before the type out of the comparison.
    const std::string line = server.WaitForLine(" type=");
    EXPECT_TRUE(line.ends_with(std::string(" ") + example.decoded + " frame=[" + example.frame + "] reply=[" +
                               example.reply + "]"))
        << line;
}

// Cases refer to the examples by index, so reordering kExamples would make these names wrong. The
// names become test name suffixes and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireAgreement,
    ::testing::Values(AgreementCase{"remote_req_from_cli", &kExamples[0], Sender::Cli},
                      AgreementCase{"remote_req_from_library", &kExamples[0], Sender::Library},
                      AgreementCase{"remote_req_as_raw_bytes", &kExamples[0], Sender::RawBytes},
                      AgreementCase{"test_send_from_cli", &kExamples[1], Sender::Cli},
                      AgreementCase{"test_send_from_library", &kExamples[1], Sender::Library},
                      AgreementCase{"test_send_as_raw_bytes", &kExamples[1], Sender::RawBytes}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
