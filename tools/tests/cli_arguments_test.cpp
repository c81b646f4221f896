// SPDX-License-Identifier: MIT
// rovuzozivoze-cli's command line: every usage error exits 2 before any
// request, and every option lands in its place in the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using tool_testing::RunCli;

// Answers any request with a good reply of its own type and value 0.
ScriptedPeer::Responder ReplyInKind() {
    // The reply must carry the request's own type, because the client reports a reply of another
    // type as a failure. Byte 3 is the low byte of the four-byte, big-endian type that opens a
    // frame: 00 00 00 01 for remote-req gives 1, 00 00 00 02 for test-send gives 2. A request
    // shorter than four bytes has no such byte, so the size is checked first and type 0 is used.
    return [](const Bytes& request) {
        return Script{Send(Reply(request.size() >= 4 ? request[3] : 0, 0))};
    };
}

// One wrong command line and what the tool must say about it. The name becomes the test's suffix,
// so it may hold only letters, digits and underscores and must be unique within the list.
struct UsageCase {
    const char* name;
    // Holds what follows the program's name; an empty list is the case of no command at all.
    std::vector<std::string> args;
    const char* reason;           // part of the first stderr line
    // Checked both ways: a row that leaves this false fails if a suggestion is printed after all.
    bool suggests = false;        // the line ends in "(did you mean '...'?)"
};

class CliUsageError : public ::testing::TestWithParam<UsageCase> {};

// Runs the tool as a child process against a listening peer and checks that the error is found
// while the arguments are read: status 2, nothing on stdout, the reason and then the usage on
// stderr, and no connection.
TEST_P(CliUsageError, ExitsTwoWithTheReasonAndTheUsageAndSendsNothing) {
    const UsageCase& c = GetParam();
    // A service is there: a request sent by mistake would reach it.
    ScriptedPeer peer(ServicePort(), ReplyInKind());
    const tool_testing::ProcessResult run = RunCli(c.args);
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    // Without a newline, find gives npos and substr takes the whole text, so empty or one-line
    // output fails the checks below instead of throwing.
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(firstLine.rfind("rovuzozivoze-cli: ", 0), 0u) << run.err;
    EXPECT_NE(firstLine.find(c.reason), std::string::npos) << run.err;
    // Compares two truth values, so a missing suggestion and an unwanted one both fail. For
    // example '--hots' must bring up '--host', while '--text4' must get no suggestion although
    // options with similar names exist.
    EXPECT_EQ(firstLine.find("(did you mean '") != std::string::npos, c.suggests) << run.err;
    // The leading newline requires the usage to start a line of its own after the reason. It is
    // the program's usage, beginning with remote-req, even when the faulty command was test-send
    // or diagnose.
    EXPECT_NE(run.err.find("\nusage: rovuzozivoze-cli remote-req SELECTOR"), std::string::npos) << run.err;
    // Counts connections rather than requests, so even connecting and closing again without
    // sending a frame would fail.
    EXPECT_EQ(peer.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageError,
    ::testing::Values(
        UsageCase{"no_command", {}, "no command given"},
        UsageCase{"unknown_command", {"frobnicate", "3"}, "unknown command 'frobnicate'"},
        UsageCase{"command_cut_short", {"remote", "3"}, "unknown command 'remote' (did you mean 'remote-req'?)", true},
        UsageCase{"command_with_letters_swapped", {"tset-send", "1", "2", "3", "4"},
                  "unknown command 'tset-send' (did you mean 'test-send'?)", true},
        UsageCase{"command_mistyped", {"diagnoze"}, "unknown command 'diagnoze' (did you mean 'diagnose'?)", true},
        UsageCase{"option_mistyped", {"remote-req", "3", "--hots", "x"},
                  "unknown option '--hots' (did you mean '--host'?)", true},
        UsageCase{"help_for_a_mistyped_command", {"help", "remot"},
                  "help: unknown command 'remot' (did you mean 'remote-req'?)", true},
        UsageCase{"help_for_two_commands", {"help", "diagnose", "test-send"}, "help: unexpected argument 'test-send'"},
        UsageCase{"version_with_an_argument", {"version", "2"}, "version: unexpected argument '2'"},
        UsageCase{"unknown_option", {"remote-req", "3", "--text4", "x"}, "unknown option '--text4'"},
        UsageCase{"option_of_another_command", {"test-send", "1", "2", "3", "4", "--text1", "x"},
                  "unknown option '--text1'"},
        UsageCase{"diagnose_texts_need_remote", {"diagnose", "--byte1", "1"}, "need --remote SELECTOR"},
        UsageCase{"diagnose_remote_selector_outside_range", {"diagnose", "--remote", "9"}, "'9' is outside 1..8"},
        UsageCase{"diagnose_remote_without_selector", {"diagnose", "--remote"}, "option --remote needs a value"},
        UsageCase{"single_dash_option", {"remote-req", "3", "-x"}, "unknown option '-x'"},
        UsageCase{"option_without_value", {"remote-req", "3", "--host"}, "option --host needs a value"},
        UsageCase{"option_given_twice", {"remote-req", "3", "--byte1", "1", "--byte1=2"}, "option --byte1 given twice"},
        UsageCase{"missing_selector", {"remote-req", "--text1", "a"}, "remote-req needs SELECTOR (0 of 1 given)"},
        UsageCase{"missing_value", {"test-send", "1", "2", "3"}, "test-send needs V1 V2 V3 V4 (3 of 4 given)"},
        UsageCase{"extra_argument", {"remote-req", "3", "4"}, "unexpected argument '4'"},
        UsageCase{"extra_argument_to_diagnose", {"diagnose", "localhost"}, "unexpected argument 'localhost'"},
        UsageCase{"selector_with_junk", {"remote-req", "3x"}, "SELECTOR: '3x' is not a number"},
        UsageCase{"selector_empty", {"remote-req", ""}, "SELECTOR: '' is not a number"},
        UsageCase{"selector_sign_only", {"remote-req", "-"}, "SELECTOR: '-' is not a number"},
        UsageCase{"selector_too_big", {"remote-req", "2147483648"}, "SELECTOR: '2147483648' does not fit an int"},
        UsageCase{"byte_in_hex", {"remote-req", "3", "--byte2", "0x10"}, "--byte2: '0x10' is not a number"},
        UsageCase{"byte_too_small", {"remote-req", "3", "--byte1", "-2147483649"},
                  "--byte1: '-2147483649' does not fit an int"},
        // What the classic functions would send instead, so that the user can give that.
        UsageCase{"byte_above_255", {"remote-req", "3", "--byte1", "257"},
                  "--byte1: '257' is outside 0..255; the classic functions send only its low 8 bits, 1: give that"},
        UsageCase{"byte_negative", {"remote-req", "3", "--byte2", "-1"},
                  "--byte2: '-1' is outside 0..255; the classic functions send only its low 8 bits, 255: give that"},
        UsageCase{"byte_far_above", {"diagnose", "--remote", "1", "--byte2=4096"},
                  "--byte2: '4096' is outside 0..255; the classic functions send only its low 8 bits, 0: give that"},
        UsageCase{"value_not_a_number", {"test-send", "1", "2", "3", "four"}, "V4: 'four' is not a number"},
        UsageCase{"value_with_space", {"test-send", "1", " 2", "3", "4"}, "V2: ' 2' is not a number"},
        UsageCase{"value_too_big", {"test-send", "1", "2", "99999999999", "4"}, "V3: '99999999999' does not fit an int"},
        UsageCase{"timeout_zero", {"remote-req", "3", "--timeout", "0"}, "--timeout"},
        UsageCase{"timeout_above_a_day", {"test-send", "1", "2", "3", "4", "--timeout=86401"}, "--timeout"},
        UsageCase{"diagnose_timeout_zero", {"diagnose", "--timeout", "0"}, "--timeout: '0' is outside 0.001..86400"},
        // Seconds are decimal, with a fraction or without, as curl --max-time takes them.
        UsageCase{"timeout_zero_with_a_fraction", {"remote-req", "3", "--timeout", "0.000"},
                  "--timeout: '0.000' is outside 0.001..86400"},
        UsageCase{"timeout_above_a_day_by_a_fraction", {"test-send", "1", "2", "3", "4", "--timeout", "86400.0001"},
                  "--timeout: '86400.0001' is outside 0.001..86400"},
        UsageCase{"timeout_negative", {"remote-req", "3", "--timeout", "-1"}, "--timeout: '-1' is not a number of seconds"},
        UsageCase{"timeout_with_an_exponent", {"remote-req", "3", "--timeout", "1e3"},
                  "--timeout: '1e3' is not a number of seconds"},
        UsageCase{"timeout_with_a_comma", {"diagnose", "--timeout", "0,5"}, "--timeout: '0,5' is not a number of seconds"},
        UsageCase{"timeout_a_dot_alone", {"remote-req", "3", "--timeout", "."}, "--timeout: '.' is not a number of seconds"},
        UsageCase{"timeout_two_dots", {"remote-req", "3", "--timeout", "1.2.3"},
                  "--timeout: '1.2.3' is not a number of seconds"},
        UsageCase{"timeout_huge", {"remote-req", "3", "--timeout", "99999999999999999999"},
                  "--timeout: '99999999999999999999' is outside 0.001..86400"},
        UsageCase{"port_zero", {"remote-req", "3", "--port", "0"}, "--port: '0' is outside 1..65535"},
        UsageCase{"port_above_65535", {"test-send", "1", "2", "3", "4", "--port=65536"},
                  "--port: '65536' is outside 1..65535"},
        UsageCase{"port_mistyped", {"diagnose", "--prot", "1"}, "unknown option '--prot' (did you mean '--port'?)", true},
        UsageCase{"both_families", {"remote-req", "3", "-4", "-6"}, "remote-req: -4 and -6 exclude each other"},
        UsageCase{"family_given_twice", {"diagnose", "-6", "-6"}, "option -6 given twice"},
        // -4 is the option of that name, so a value -4 must come after "--".
        UsageCase{"value_minus_4_taken_for_the_option", {"test-send", "1", "2", "3", "-4"},
                  "test-send needs V1 V2 V3 V4 (3 of 4 given); -4 and -6 choose the address family, write '-- -4' "
                  "for the number"},
        UsageCase{"selector_minus_6_taken_for_the_option", {"remote-req", "-6"},
                  "remote-req needs SELECTOR (0 of 1 given); -4 and -6 choose the address family, write '-- -6'"},
        UsageCase{"family_takes_no_value", {"remote-req", "3", "-4=x"}, "option -4 takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// A valid command line and the exact frame it must produce. A frame is a four-byte type, a
// two-byte body length and the body, all big-endian. The remote-req body holds the selector in
// four bytes, three texts each preceded by a two-byte length, and two single bytes: 4 + 3 * 2 + 2
// = 12 (00 0C) without any text. The test-send body is four four-byte integers, 16 bytes (00 10).
struct FrameCase {
    const char* name;
    std::vector<std::string> args;
    // Compared as text with the output of ToHex, so the upper-case digits and the single spaces
    // matter.
    const char* frame;  // what the service receives, in hex
};

class CliOption : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CliOption, ReachesTheServiceInItsPlace) {
    const FrameCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), ReplyInKind());
    const tool_testing::ProcessResult run = RunCli(c.args);
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The peer answers value 0 to both commands, and both print that as a bare 0.
    EXPECT_EQ(run.out, "0\n");
    // An ASSERT, not an EXPECT: the next line indexes the first request and must not run when
    // there is none.
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOption,
    ::testing::Values(
        FrameCase{"remote_req_defaults", {"remote-req", "5"}, "00 00 00 01 00 0C 00 00 00 05 00 00 00 00 00 00 00 00"},
        FrameCase{"three_texts_in_order",
                  {"remote-req", "1", "--text3", "def", "--text1", "a", "--text2", "bc"},
                  "00 00 00 01 00 12 00 00 00 01 00 01 61 00 02 62 63 00 03 64 65 66 00 00"},
        FrameCase{"text2_alone", {"remote-req", "1", "--text2", "q"},
                  "00 00 00 01 00 0D 00 00 00 01 00 00 00 01 71 00 00 00 00"},
        FrameCase{"bytes_at_the_ends_of_their_range", {"remote-req", "8", "--byte1", "0", "--byte2", "255"},
                  "00 00 00 01 00 0C 00 00 00 08 00 00 00 00 00 00 00 FF"},
        FrameCase{"equals_form_and_options_first", {"remote-req", "--text1=ab", "--byte2=7", "--host=", "2"},
                  "00 00 00 01 00 0E 00 00 00 02 00 02 61 62 00 00 00 00 00 07"},
        FrameCase{"text_that_looks_like_an_option", {"remote-req", "1", "--text1", "--text2"},
                  "00 00 00 01 00 13 00 00 00 01 00 07 2D 2D 74 65 78 74 32 00 00 00 00 00 00"},
        FrameCase{"positionals_after_double_dash", {"test-send", "--", "-1", "-2", "-3", "-4"},
                  "00 00 00 02 00 10 FF FF FF FF FF FF FF FE FF FF FF FD FF FF FF FC"},
        FrameCase{"test_send_extremes", {"test-send", "-2147483648", "2147483647", "+0", "-1"},
                  "00 00 00 02 00 10 80 00 00 00 7F FF FF FF 00 00 00 00 FF FF FF FF"},
        FrameCase{"test_send_with_host", {"test-send", "1", "2", "3", "4", "--host", "127.0.0.1"},
                  "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"},
        FrameCase{"timeout_is_not_sent", {"remote-req", "5", "--timeout", "30"},
                  "00 00 00 01 00 0C 00 00 00 05 00 00 00 00 00 00 00 00"},
        FrameCase{"fractional_timeout", {"remote-req", "5", "--timeout", "0.75"},
                  "00 00 00 01 00 0C 00 00 00 05 00 00 00 00 00 00 00 00"},
        FrameCase{"timeout_forms", {"test-send", "1", "2", "3", "4", "--timeout=.5"},
                  "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"},
        FrameCase{"family_is_not_sent", {"remote-req", "5", "-4"},
                  "00 00 00 01 00 0C 00 00 00 05 00 00 00 00 00 00 00 00"},
        // Before "--" -4 is the option, after it a number; other negative
        // numbers are numbers anywhere.
        FrameCase{"values_minus_4_and_minus_6_after_double_dash", {"test-send", "-4", "-5", "--", "-6", "-4", "-7"},
                  "00 00 00 02 00 10 FF FF FF FB FF FF FF FA FF FF FF FC FF FF FF F9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows that --host decides where both commands connect, with one successful request at the end as
// the counter-check.
TEST(CliHost, RequestsGoToTheGivenHostOnly) {
    // The service listens on 127.0.0.1 only: 127.0.0.2 refuses.
    ScriptedPeer peer(ServicePort(), ReplyInKind());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"remote-req", "1", "--host", "127.0.0.2"},
                                                 std::vector<std::string>{"test-send", "1", "2", "3", "4", "--host",
                                                                          "127.0.0.2"}}) {
        const tool_testing::ProcessResult run = RunCli(args);
        // Status 1 means that the request itself failed; a command line rejected as wrong would
        // give 2.
        EXPECT_EQ(run.exitStatus, 1) << args[0];
    }
    // Read before the good request below, so that a connection made by one of the refused runs
    // cannot be mistaken for that one.
    EXPECT_EQ(peer.Connections(), 0);
    // The same peer and port answer as soon as the address is right, so the failures above came
    // from the address and not from a missing service.
    EXPECT_EQ(RunCli({"remote-req", "1", "--host", "127.0.0.1"}).exitStatus, 0);
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 1);
}

// A command line that asks for help or the version, with the text that stdout must start with. The
// two lists default to empty, so a row that needs only the start, such as those for the version,
// can stop there.
struct InfoCase {
    const char* name;
    std::vector<std::string> args;
    const char* outStart;
    std::vector<const char*> holds = {};    // parts of stdout
    std::vector<const char*> lacks = {};    // not in stdout
};

class CliInfo : public ::testing::TestWithParam<InfoCase> {};

// The peer listens here too, so that asking for help or the version on a request command, as in
// "remote-req 3 -h", is shown not to send that request.
TEST_P(CliInfo, PrintsToStdoutAndSendsNothing) {
    const InfoCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), ReplyInKind());
    const tool_testing::ProcessResult run = RunCli(c.args);
    peer.Stop();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
    // Parts that begin with a newline must start a line, so an option merely mentioned inside a
    // sentence does not count as explained.
    for (const char* part : c.holds) EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    for (const char* part : c.lacks) EXPECT_EQ(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    // Help that was asked for goes to stdout alone, whereas a usage error prints its usage on
    // stderr and leaves stdout empty.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(peer.Connections(), 0);
}

const char kProgramHelp[] = "usage: rovuzozivoze-cli remote-req SELECTOR";
const char kVersion[] = "rovuzozivoze-cli " ROVUZOZIVOZE_VERSION "\n";
// Each command's help explains each of its options, on a line of its own,
// and leaves out the other commands.
const std::vector<const char*> kRemoteReqOptions{"\nSELECTOR  ", "\n--host H  ", "\n--text1 T  ",
                                                 "\n--text2 T  ", "\n--text3 T  ", "\n--byte1 N  ",
                                                 "\n--byte2 N  ", "\n--port N  ", "\n-4, -6  ",
                                                 "\n--timeout SECONDS  the limit of the whole request",
                                                 "\n--json  "};
const std::vector<const char*> kTestSendOptions{"\nV1 V2 V3 V4  ", "\n--host H  ", "\n--port N  ", "\n-4, -6  ",
                                                "\n--timeout SECONDS  the limit of the whole request", "\n--json  "};
const std::vector<const char*> kDiagnoseOptions{"\n--host H  ", "\n--port N  ", "\n-4, -6  ",
                                                "\n--timeout SECONDS  the limit of each wait",
                                                "\n--remote SELECTOR  ", "\n--text1 T  ", "\n--byte2 N  ",
                                                "\n--json  "};
// Written with the program's name in front, so only another command's full call is excluded, not
// its bare name. Used for the remote-req rows; the others exclude remote-req and so spell out
// their own lists.
const std::vector<const char*> kOtherCommands{"rovuzozivoze-cli test-send", "rovuzozivoze-cli diagnose"};

// Covers the long option, the short option and the command form of both help and version, and the
// options placed after a command. Help is dealt with before the values are counted: "test-send"
// with too few values is a usage error with status 2, yet "test-send --help" prints its help and
// ends with 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliInfo,
    ::testing::Values(InfoCase{"help", {"--help"}, kProgramHelp, {"\nhelp  ", "\nexit status: "}},
                      InfoCase{"help_short", {"-h"}, kProgramHelp, {"\nhelp  "}},
                      InfoCase{"help_command", {"help"}, kProgramHelp, {"\nhelp  "}},
                      InfoCase{"remote_req_help", {"remote-req", "--help"},
                               "usage: rovuzozivoze-cli remote-req SELECTOR", kRemoteReqOptions, kOtherCommands},
                      InfoCase{"help_after_command", {"remote-req", "3", "-h"},
                               "usage: rovuzozivoze-cli remote-req SELECTOR", kRemoteReqOptions, kOtherCommands},
                      InfoCase{"help_wins_over_missing_values", {"test-send", "--help"},
                               "usage: rovuzozivoze-cli test-send V1 V2 V3 V4", kTestSendOptions,
                               {"rovuzozivoze-cli remote-req", "rovuzozivoze-cli diagnose", "--text1"}},
                      InfoCase{"help_on_a_command", {"help", "diagnose"}, "usage: rovuzozivoze-cli diagnose",
                               kDiagnoseOptions, {"rovuzozivoze-cli remote-req", "rovuzozivoze-cli test-send"}},
                      InfoCase{"version", {"--version"}, kVersion},
                      InfoCase{"version_short", {"-V"}, kVersion},
                      InfoCase{"version_command", {"version"}, kVersion},
                      InfoCase{"version_after_command", {"diagnose", "-V"}, kVersion}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
