// SPDX-License-Identifier: MIT
// rovuzozivoze-server's journal (--journal): one JSON object a line for each
// request, answered or refused, with every decoded field; and --port-file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/scratch_dir.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::RawConnection;
using tool_testing::ServerProcess;

// Runs the server as a child process, sends it raw frames and compares the journal it writes with
// literal JSON. The parameterised journal tests share one path: start a fresh server on a scratch
// file, exchange one frame, poll the file with WaitForLines, then put the line through Normalized
// and compare it as a whole string. Field order, spacing and hex case therefore count, and a new
// journal field means changing the expected entries in both tables. The remaining tests cover the
// order of entries, a journal on stdout, the port file and a start that fails because a file can't
// be written.
std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The file's lines once it has `count` of them (or what it has after 10 s).
std::vector<std::string> WaitForLines(const std::string& path, std::size_t count) {
    // The server is another process and may write its entry after the client has its answer, so
    // the file is polled. The steady clock keeps the limit at 10 s even if the wall clock is set
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines = FileLines(path);
    // Running out of time is not reported here: the short list is returned, so callers must assert
    // the size before they index into it.
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = FileLines(path);
    }
    return lines;
}

// `text` is `pattern` with each 'd' standing for any digit.
bool MatchesDigits(const std::string& text, const std::string& pattern) {
    // Equal lengths make pattern[i] valid for each i below, and stop a text with extra characters
    // at its end from passing.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // The whole conditional is the test: at a 'd' the character must be a digit, anywhere else
        // it must equal the pattern's. "12:3" matches "dd:d", while "1x:3" fails at its second
        // character. A pattern can't ask for a literal letter d.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

// Replaces the string value of member `name` by `stand_in` after checking
// it with `check`.
template <typename Check>
std::string ReplaceValue(const std::string& entry, const std::string& name, const char* standIn, Check check) {
    // The key includes the value's opening quote, so a member holding null or a number counts as
    // missing.
    const std::string key = "\"" + name + "\":\"";
    const std::size_t start = entry.find(key);
    // A missing key carries npos over into `end`, so the single check below covers both a missing
    // member and an unclosed string. The value stops at the next quote, escaped or not, so this
    // suits only members whose values hold no quotes.
    const std::size_t end = start == std::string::npos ? start : entry.find('"', start + key.size());
    if (end == std::string::npos) {
        // The ASSERT macros return void and can't be used in a function that returns a string. The
        // failure is recorded and the entry goes back unchanged.
        ADD_FAILURE() << "no " << name << " in " << entry;
        return entry;
    }
    const std::string value = entry.substr(start + key.size(), end - start - key.size());
    EXPECT_TRUE(check(value)) << name << " " << value;
    return entry.substr(0, start) + "\"" + name + "\":" + standIn + entry.substr(end + 1);
}

// The entry with its time and peer checked and replaced by T and P, so that
// the rest can be compared whole.
std::string Normalized(const std::string& entry) {
    const std::string timed = ReplaceValue(entry, "time", "T", [](const std::string& value) {
        return MatchesDigits(value, "dddd-dd-ddTdd:dd:dd.dddZ");
    });
    // The client's port differs from run to run, so only its form is checked. Requiring more than
    // the host's length ensures at least one port character and keeps the subtraction from
    // wrapping; the pattern is then as many d's as the port has characters, "ddddd" for 40000.
    return ReplaceValue(timed, "peer", "P", [](const std::string& value) {
        const std::string host = "127.0.0.1:";
        return value.size() > host.size() && value.rfind(host, 0) == 0 &&
               MatchesDigits(value.substr(host.size()), std::string(value.size() - host.size(), 'd'));
    });
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A remote request whose first text holds every kind of character the
// escaper treats apart (quote, backslash, the named controls, NUL, DEL, a
// 2-byte and a 4-byte UTF-8 character) and whose other two are not UTF-8:
// a stray high byte, an overlong NUL.
Bytes EscapesRequest() {
    // These are 17 bytes, which appear as the length 0011 in the expected frame. Changing them
    // means changing the text, its hex and both lengths in that entry.
    const Bytes text1{'a', '"', '\\', '\n', '\t', '\r', '\b', '\f', 0x00, 0x1F, 0x7F, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
    // The first group is selector 8 and the high byte of the first text's length; the size
    // supplies the low byte, so the text must stay under 256 bytes. The body comes to 4 + 2 + 17 +
    // 2 + 3 + 2 + 2 + 2 = 34 bytes, the 0022 in the expected header.
    const Bytes body = Concat({Hex("00 00 00 08 00"), Bytes{static_cast<std::uint8_t>(text1.size())}, text1,
                               Hex("00 03 78 FF 79  00 02 C0 80  FF 00")});
    return Frame(1, static_cast<std::uint16_t>(body.size()), body);
}

struct AnsweredCase {
    const char* name;
    std::vector<std::string> serverArgs;
    Bytes request;
    const char* entry;  // with "time":T and "peer":P
};

class JournalAnswered : public ::testing::TestWithParam<AnsweredCase> {};

TEST_P(JournalAnswered, WritesEveryDecodedFieldAndTheReply) {
    const AnsweredCase& c = GetParam();
    const tool_testing::ScratchDir dir("journal-test");
    std::vector<std::string> args{"--journal", dir.File("journal")};
    args.insert(args.end(), c.serverArgs.begin(), c.serverArgs.end());
    ServerProcess server(args);
    tool_testing::Exchange(server.Port(), c.request, 500);
    // The server is new for each case and gets one request, so exactly one line is expected.
    const std::vector<std::string> lines = WaitForLines(dir.File("journal"), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Normalized(lines[0]), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalAnswered,
    ::testing::Values(
        AnsweredCase{"remote_req", {}, Hex(testing_support::kExampleRemoteReq),
                     R"({"time":T,"peer":P,"type":1,"kind":"remote-req","selector":3,"text1":"ab","text1_hex":"6162",)"
                     R"("text2":"","text2_hex":"","text3":"xyz","text3_hex":"78797a","byte1":1,"byte2":7,)"
                     R"("frame":"00000001001100000003000261620000000378797a0107","reply":"00000001000400000003",)"
                     R"j("fault":"none","problem":null})j"},
        AnsweredCase{"remote_req_texts_escaped", {"--value", "-7"}, EscapesRequest(),
                     R"({"time":T,"peer":P,"type":1,"kind":"remote-req","selector":8,)"
                     R"("text1":"a\"\\\n\t\r\b\f\u0000\u001f\u007f\u00e9\ud83d\ude00",)"
                     R"("text1_hex":"61225c0a090d080c001f7fc3a9f09f9880","text2":null,"text2_hex":"78ff79",)"
                     R"("text3":null,"text3_hex":"c080","byte1":255,"byte2":0,)"
                     R"("frame":"00000001002200000008001161225c0a090d080c001f7fc3a9f09f9880000378ff790002c080ff00",)"
                     R"j("reply":"000000010004fffffff9","fault":"none","problem":null})j"},
        AnsweredCase{"test_send", {}, Hex(testing_support::kExampleTestSend),
                     R"({"time":T,"peer":P,"type":2,"kind":"test-send","value1":1,"value2":2,"value3":3,"value4":-1,)"
                     R"("frame":"000000020010000000010000000200000003ffffffff","reply":"00000002000400000000",)"
                     R"j("fault":"none","problem":null})j"},
        AnsweredCase{"test_send_refused_with_a_fault", {"--refuse", "--fault", "trailing"},
                     Hex(testing_support::kExampleTestSend),
                     R"({"time":T,"peer":P,"type":2,"kind":"test-send","value1":1,"value2":2,"value3":3,"value4":-1,)"
                     R"("frame":"000000020010000000010000000200000003ffffffff","reply":"00000002000400000001deadbeef",)"
                     R"j("fault":"trailing","problem":null})j"},
        AnsweredCase{"no_reply", {"--fault", "close"}, Hex(testing_support::kExampleRemoteReq),
                     R"({"time":T,"peer":P,"type":1,"kind":"remote-req","selector":3,"text1":"ab","text1_hex":"6162",)"
                     R"("text2":"","text2_hex":"","text3":"xyz","text3_hex":"78797a","byte1":1,"byte2":7,)"
                     R"("frame":"00000001001100000003000261620000000378797a0107","reply":"",)"
                     R"j("fault":"close","problem":null})j"},
        AnsweredCase{"slow", {"--fault", "slow:5"}, Hex(testing_support::kExampleTestSend),
                     R"({"time":T,"peer":P,"type":2,"kind":"test-send","value1":1,"value2":2,"value3":3,"value4":-1,)"
                     R"("frame":"000000020010000000010000000200000003ffffffff","reply":"00000002000400000000",)"
                     R"j("fault":"slow:5","problem":null})j"}),
    [](const auto& info) { return std::string(info.param.name); });

// The entry's frame holds the bytes the server took in, which can be fewer than `bytes`.
struct MalformedCase {
    const char* name;
    Bytes bytes;
    bool endSending;  // the client half-closes after sending
    const char* entry;
};

class JournalMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JournalMalformed, NamesWhatWasWrongAndTheBytesThatCame) {
    const MalformedCase& c = GetParam();
    const tool_testing::ScratchDir dir("journal-test");
    // The limit of 300 ms is repeated in the "incomplete after 300 ms" entries below, so the two
    // must change together.
    ServerProcess server({"--journal", dir.File("journal"), "--read-limit", "300"});
    {
        RawConnection client(server.Port());
        client.Send(c.bytes);
        // With the sending side closed the server sees the end of the input and reports a closed
        // client; without it, an unfinished frame lasts until the read limit and is reported as
        // incomplete.
        if (c.endSending) client.ShutdownSend();
        // The answer is not examined. Reading keeps the connection open while the server decides;
        // leaving the block at once could turn a never-finished case into one where the client
        // closed.
        client.Read();
    }
    const std::vector<std::string> lines = WaitForLines(dir.File("journal"), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Normalized(lines[0]), c.entry);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A header that rules the request out is judged before its body, so those entries hold just the 6
// header bytes: unknown_type sends 10 bytes and 000000070004 is recorded. In "garbage" the letters
// "GET " read as a big-endian number are 0x47455420, or 1195725856. A remote request needs 12
// bytes: 4 for the selector, three 2-byte lengths and 2 single bytes. Hence 14 bytes with empty
// texts leave 2 over, and a first text of 255 runs past a 12-byte body. The j delimiter is needed
// where a problem ends in a parenthesis and a quote, which would close a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalMalformed,
    ::testing::Values(
        MalformedCase{"short_header", Hex("00 00 00"), true,
                      R"({"time":T,"peer":P,"type":null,"kind":"malformed","frame":"000000","reply":"","fault":null,)"
                      R"j("problem":"the client closed after 3 of 6 header bytes"})j"},
        MalformedCase{"short_body", Hex("00 00 00 02 00 10 00 00 00 01"), true,
                      R"({"time":T,"peer":P,"type":2,"kind":"malformed","frame":"00000002001000000001","reply":"",)"
                      R"j("fault":null,"problem":"the client closed after 4 of 16 body bytes"})j"},
        MalformedCase{"never_finished_header", Hex("00 00"), false,
                      R"({"time":T,"peer":P,"type":null,"kind":"malformed","frame":"0000","reply":"","fault":null,)"
                      R"j("problem":"incomplete after 300 ms: 2 of 6 header bytes"})j"},
        MalformedCase{"never_finished_body", Hex("00 00 00 01 FF FF 00 00 00 01"), false,
                      R"({"time":T,"peer":P,"type":1,"kind":"malformed","frame":"00000001ffff00000001","reply":"",)"
                      R"j("fault":null,"problem":"incomplete after 300 ms: 4 of 65535 body bytes"})j"},
        MalformedCase{"unknown_type", Hex("00 00 00 07 00 04 00 00 00 00"), false,
                      R"({"time":T,"peer":P,"type":7,"kind":"malformed","frame":"000000070004","reply":"",)"
                      R"j("fault":null,"problem":"unknown frame type 7"})j"},
        MalformedCase{"garbage", Text("GET / HTTP/1.0\r\n\r\n"), false,
                      R"({"time":T,"peer":P,"type":1195725856,"kind":"malformed","frame":"474554202f20","reply":"",)"
                      R"j("fault":null,"problem":"unknown frame type 1195725856"})j"},
        MalformedCase{"oversized_test_send", Frame(2, 4096, Bytes(4096, 0)), false,
                      R"({"time":T,"peer":P,"type":2,"kind":"malformed","frame":"000000021000","reply":"",)"
                      R"j("fault":null,"problem":"test-send with body length 4096, not 16"})j"},
        MalformedCase{"remote_req_under_12", Frame(1, 11, Bytes(11, 0)), false,
                      R"({"time":T,"peer":P,"type":1,"kind":"malformed","frame":"00000001000b","reply":"",)"
                      R"j("fault":null,"problem":"remote request with body length 11, under the 12 it needs"})j"},
        MalformedCase{"text_past_the_body", Frame(1, 12, Hex("00 00 00 01 00 FF 00 00 00 00 00 00")), false,
                      R"({"time":T,"peer":P,"type":1,"kind":"malformed",)"
                      R"("frame":"00000001000c0000000100ff000000000000","reply":"",)"
                      R"j("fault":null,"problem":"text field 1 (length 255) runs past the body"})j"},
        MalformedCase{"bytes_left_over", Frame(1, 14, Hex("00 00 00 01 00 00 00 00 00 00 01 02 03 04")), false,
                      R"({"time":T,"peer":P,"type":1,"kind":"malformed",)"
                      R"("frame":"00000001000e0000000100000000000001020304","reply":"",)"
                      R"j("fault":null,"problem":"2 bytes left over after the fields (body length 14)"})j"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Journal, OneLineForEachRequestInTheOrderServed) {
    const tool_testing::ScratchDir dir("journal-test");
    ServerProcess server({"--journal", dir.File("journal")});
    // The selector is pasted in as the last hex digit of its field, so the loop must stay within 1
    // to 9. Each exchange finishes before the next begins, which gives the entries a definite
    // order.
    for (int selector = 1; selector <= 5; ++selector) {
        tool_testing::Exchange(server.Port(), Frame(1, 12, Hex("00 00 00 0" + std::to_string(selector) +
                                                               " 00 00 00 00 00 00 01 02")));
    }
    const std::vector<std::string> lines = WaitForLines(dir.File("journal"), 5);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The commas on both sides make the number match whole, so selector 1 would not be found
        // in 10.
        EXPECT_NE(lines[i].find(",\"selector\":" + std::to_string(i + 1) + ","), std::string::npos) << lines[i];
    }
}

TEST(Journal, DashWritesItToStdoutBetweenTheLogLines) {
    ServerProcess server({"--journal", "-"});
    tool_testing::Exchange(server.Port(), Hex(testing_support::kExampleTestSend));
    // The log line and the journal entry share one stream here. Finding each one, then checking
    // the entry's first character and its ending, shows that neither was written into the middle
    // of the other.
    ASSERT_NE(server.WaitForLine(" type=2 test-send "), "");
    const std::string entry = server.WaitForLine("{\"time\":");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.front(), '{');
    EXPECT_TRUE(entry.ends_with(R"j("reply":"00000002000400000000","fault":"none","problem":null})j")) << entry;
}

TEST(PortFile, HoldsTheChosenPortOnceListeningAndNothingElseIsLeft) {
    const tool_testing::ScratchDir dir("journal-test");
    const std::string path = dir.File("port");
    {
        std::ofstream old(path);
        old << "1\n";  // a file from an earlier run is replaced
    }
    // Port 0 lets the system choose a free port, so the file's content can't be known beforehand.
    // It is read below without polling, which requires it to be complete by the time the server is
    // up.
    ServerProcess server({"--port", "0", "--port-file", path});
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    // Comparing the whole content also shows that nothing of the old "1" line remains.
    EXPECT_EQ(contents.str(), std::to_string(server.Port()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A served request shows that the number in the file is a port that really answers, not just
    // one that was written down.
    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(testing_support::kExampleRemoteReq));
    EXPECT_EQ(ToHex(answer.bytes), "00 00 00 01 00 04 00 00 00 03");
}

struct UnwritableCase {
    const char* name;
    const char* option;
    const char* err;  // the start of stderr's reason
};

class ServerFiles : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(ServerFiles, AnUnwritableFileStopsTheStartWithOne) {
    const UnwritableCase& c = GetParam();
    const tool_testing::ScratchDir dir("journal-test");
    // The scratch directory exists but no-such-dir inside it does not, so the file can't be
    // created, even when the tests run as root.
    const tool_testing::ProcessResult run =
        tool_testing::RunServer({"--port", "0", c.option, dir.File("no-such-dir/file")});
    EXPECT_EQ(run.exitStatus, 1);
    // An empty stdout means the server gave up before announcing that it listens, so a caller
    // waiting for that line is not misled.
    EXPECT_EQ(run.out, "");
    // Only the start is compared, since the rest of the message depends on the scratch path and
    // the system's wording.
    EXPECT_EQ(run.err.rfind(std::string("rovuzozivoze-server: ") + c.err, 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerFiles,
                         ::testing::Values(UnwritableCase{"journal", "--journal", "--journal: cannot write "},
                                           UnwritableCase{"port_file", "--port-file", "--port-file: cannot write "}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
