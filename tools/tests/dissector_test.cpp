// SPDX-License-Identifier: MIT
// The Wireshark dissector (tools/wireshark/rovuzozivoze.lua) read through
// tshark: captures built from a table of connections, each frame's fields
// checked against the values expected. The README's example frames are read
// from the README itself.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/pcap_capture.h"
#include "support/tshark_run.h"

namespace {

using testing_support::Bytes;
using testing_support::Hex;
using tool_testing::PcapCapture;
using tool_testing::Side;

constexpr int kHandshakePackets = 3;
constexpr std::uint16_t kServicePort = 47001;

// The example frames in the README's wire-format section, by label.
std::map<std::string, Bytes> ReadmeFrames() {
    std::ifstream in(ROVUZOZIVOZE_README_PATH);
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::size_t section = readme.find("## The wire format");
    const std::size_t open = readme.find("```\n", section);
    const std::size_t close = readme.find("```", open + 4);
    if (section == std::string::npos || open == std::string::npos || close == std::string::npos) return {};
    // Each example is a run of at least a header's worth of two-digit hex
    // bytes on one line, in the order of the labels.
    std::istringstream block(readme.substr(open + 4, close - open - 4));
    const char* const labels[] = {"test-send", "remote request", "reply"};
    std::map<std::string, Bytes> frames;
    std::size_t labelAt = 0;
    auto isHexByte = [](const std::string& word) {
        return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
               std::isxdigit(static_cast<unsigned char>(word[1]));
    };
    for (std::string line; std::getline(block, line);) {
        std::istringstream words(line);
        std::string run;
        int count = 0;
        auto endRun = [&] {
            if (count >= 6) {
                if (labelAt < std::size(labels)) frames[labels[labelAt]] = Hex(run);
                ++labelAt;
            }
            run.clear();
            count = 0;
        };
        for (std::string word; words >> word;) {
            if (isHexByte(word)) {
                run += word + " ";
                ++count;
            } else {
                endRun();
            }
        }
        endRun();
    }
    if (labelAt != std::size(labels)) return {};
    return frames;
}

enum class Act { Send, Finish, Reset };

struct Step {
    Side side;
    Act act = Act::Send;
    std::string bytes = "";  // hex, or "readme:LABEL" for a README example frame
    std::size_t from = 0;
    std::size_t to = std::string::npos;  // the part [from, to) of the bytes is sent
};

// Field -> value as `tshark -T fields` prints it; every field of kFields not
// named must be empty. "info" is the Info column; a value starting with "..."
// must end with the rest.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Frame {
    int step;  // 1-based index into the steps
    Fields fields;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Frame> frames;  // every frame with the protocol in it
    std::uint16_t serverPort = kServicePort;
    std::vector<std::string> tsharkArgs = {};
};

const std::vector<std::string> kFields = {
    "info", "direction", "type", "length", "selector", "text1.length", "text1", "text2.length", "text2",
    "text3.length", "text3", "byte1", "byte2", "value1", "value2", "value3", "value4", "value",
    "reply_in", "request_in", "time", "body", "trailing", "began_in", "received", "malformed"};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string TsharkName(const std::string& field) {
    return field == "info" ? "_ws.col.Info" : "rovuzozivoze." + field;
}

const Side C = Side::Client;
const Side S = Side::Server;
const char kSelectorBad[] = "selector outside 1..8";
const char kCut[] = "connection closed inside the frame";
const char kTrailing[] = "bytes after the frame";
const char kBodyLength[] = "body length does not fit the type";

const Fields kReadmeRequest = {
    {"info", "remote request 3 \"ab\" \"\" \"xyz\" 1 7"}, {"direction", "request"}, {"type", "1"}, {"length", "17"},
    {"selector", "3"}, {"text1.length", "2"}, {"text1", "6162"}, {"text2.length", "0"}, {"text3.length", "3"},
    {"text3", "78797a"}, {"byte1", "1"}, {"byte2", "7"}};
const Fields kReadmeReply = {{"info", "reply 5"}, {"direction", "reply"}, {"type", "1"}, {"length", "4"},
                             {"value", "5"}};

Fields With(Fields fields, const Fields& more) {
    for (const auto& [name, value] : more) {
        bool replaced = false;
        for (auto& field : fields) {
            if (field.first == name) {
                field.second = value;
                replaced = true;
            }
        }
        if (!replaced) fields.emplace_back(name, value);
    }
    return fields;
}

// Request at frame 4, its reply at frame `replyFrame`, 10 ms per packet.
Fields Linked(const Fields& fields, bool request, int requestFrame, int replyFrame) {
    const int gapMs = (replyFrame - requestFrame) * 10;
    char time[32];
    std::snprintf(time, sizeof time, "%d.%03d000000", gapMs / 1000, gapMs % 1000);
    if (request) return With(fields, {{"reply_in", std::to_string(replyFrame)}, {"time", time}});
    return With(fields, {{"request_in", std::to_string(requestFrame)}, {"time", time}});
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"readme_remote_request_and_reply",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}, {S, Act::Finish}, {C, Act::Finish}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}}});
    cases.push_back({"readme_test_send_and_reply",
                     {{C, Act::Send, "readme:test-send"}, {S, Act::Send, "00 00 00 02 00 04 00 00 00 00"}, {S, Act::Finish}},
                     {{1, Linked({{"info", "test-send 1 2 3 -1"}, {"direction", "request"}, {"type", "2"}, {"length", "16"},
                                  {"value1", "1"}, {"value2", "2"}, {"value3", "3"}, {"value4", "-1"}}, true, 4, 5)},
                      {2, Linked({{"info", "reply 0"}, {"direction", "reply"}, {"type", "2"}, {"length", "4"}, {"value", "0"}},
                                 false, 4, 5)}}});
    // Texts are bytes in the caller's code page: shown escaped, never transcoded.
    cases.push_back({"texts_shown_byte_for_byte",
                     {{C, Act::Send, "00 00 00 01 00 11 00 00 00 08 00 04 22 5C 0A FF 00 01 E9 00 00 FF 00"}, {C, Act::Finish}},
                     {{1, {{"info", R"(remote request 8 "\"\\\n\xFF" "\xE9" "" 255 0)"}, {"direction", "request"}, {"type", "1"},
                           {"length", "17"}, {"selector", "8"}, {"text1.length", "4"}, {"text1", "225c0aff"},
                           {"text2.length", "1"}, {"text2", "e9"}, {"text3.length", "0"}, {"byte1", "255"}, {"byte2", "0"}}}}});
    for (const auto& [selector, hex] : {std::pair{"0", "00 00 00 00"}, std::pair{"9", "00 00 00 09"}, std::pair{"-1", "FF FF FF FF"}}) {
        cases.push_back({selector == std::string("0") ? "selector_0" : selector == std::string("9") ? "selector_9" : "selector_minus_1",
                         {{C, Act::Send, std::string("00 00 00 01 00 11 ") + hex + " 00 02 61 62 00 00 00 03 78 79 7A 01 07"},
                          {C, Act::Finish}},
                         {{1, With(kReadmeRequest, {{"info", std::string("remote request ") + selector + " \"ab\" \"\" \"xyz\" 1 7"},
                                                    {"selector", selector}, {"malformed", kSelectorBad}})}}});
    }
    // The stand-in service's zero-body and long-body replies.
    cases.push_back({"reply_body_length_0",
                     {{C, Act::Send, "readme:test-send"}, {S, Act::Send, "00 00 00 02 00 00"}, {S, Act::Finish}},
                     {{1, Linked({{"info", "test-send 1 2 3 -1"}, {"direction", "request"}, {"type", "2"}, {"length", "16"},
                                  {"value1", "1"}, {"value2", "2"}, {"value3", "3"}, {"value4", "-1"}}, true, 4, 5)},
                      {2, Linked({{"info", "reply, body length 0"}, {"direction", "reply"}, {"type", "2"}, {"length", "0"},
                                  {"malformed", "reply body length not 4"}}, false, 4, 5)}}});
    cases.push_back({"reply_body_length_6",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "00 00 00 01 00 06 00 00 00 05 00 00"}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)},
                      {2, Linked({{"info", "reply, body length 6"}, {"direction", "reply"}, {"type", "1"}, {"length", "6"},
                                  {"body", "000000050000"}, {"malformed", "reply body length not 4"}}, false, 4, 5)}}});
    // Cut short: flagged on the FIN or RST that ends the frame early.
    cases.push_back({"reply_header_then_close",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "00 00 00 01 00 04"}, {S, Act::Finish}, {C, Act::Finish}},
                     {{1, kReadmeRequest},
                      {3, {{"info", "...[reply cut short after 6 bytes]"}, {"direction", "reply"}, {"type", "1"}, {"length", "4"},
                           {"began_in", "5"}, {"received", "6"}, {"malformed", kCut}}}}});
    cases.push_back({"request_body_shorter_than_announced",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {C, Act::Send, "readme:remote request", 10, 15}, {C, Act::Finish}},
                     {{3, {{"info", "...[request cut short after 15 bytes]"}, {"direction", "request"}, {"type", "1"},
                           {"length", "17"}, {"began_in", "4"}, {"received", "15"}, {"malformed", kCut}}}}});
    cases.push_back({"header_in_pieces_then_close",
                     {{C, Act::Send, "readme:test-send", 0, 2}, {C, Act::Send, "readme:test-send", 2, 5}, {C, Act::Finish}},
                     {{3, {{"info", "...[request cut short after 5 bytes]"}, {"direction", "request"}, {"type", "2"},
                           {"began_in", "4"}, {"received", "5"}, {"malformed", kCut}}}}});
    cases.push_back({"reset_while_request_unfinished",
                     {{C, Act::Send, "readme:remote request", 0, 12}, {S, Act::Reset}},
                     {{2, {{"info", "...[request cut short after 12 bytes]"}, {"direction", "request"}, {"type", "1"},
                           {"length", "17"}, {"began_in", "4"}, {"received", "12"}, {"malformed", kCut}}}}});
    cases.push_back({"text1_length_overruns_the_body",
                     {{C, Act::Send, "00 00 00 01 00 11 00 00 00 03 00 28 61 62 00 00 00 03 78 79 7A 01 07"}},
                     {{1, {{"info", "remote request 3"}, {"direction", "request"}, {"type", "1"}, {"length", "17"},
                           {"selector", "3"}, {"text1.length", "40"}, {"body", "61620000000378797a0107"},
                           {"malformed", "text length overruns the body"}}}}});
    cases.push_back({"text3_length_overruns_the_body",
                     {{C, Act::Send, "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 06 78 79 7A 01 07"}},
                     {{1, {{"info", "remote request 3 \"ab\" \"\""}, {"direction", "request"}, {"type", "1"}, {"length", "17"},
                           {"selector", "3"}, {"text1.length", "2"}, {"text1", "6162"}, {"text2.length", "0"},
                           {"text3.length", "6"}, {"body", "78797a0107"}, {"malformed", "text length overruns the body"}}}}});
    cases.push_back({"remote_request_body_longer_than_its_fields",
                     {{C, Act::Send, "00 00 00 01 00 12 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07 00"}},
                     {{1, With(kReadmeRequest, {{"length", "18"}, {"malformed", kBodyLength}})}}});
    cases.push_back({"test_send_body_length_12",
                     {{C, Act::Send, "00 00 00 02 00 0C 00 00 00 01 00 00 00 02 00 00 00 03"}},
                     {{1, {{"info", "test-send"}, {"direction", "request"}, {"type", "2"}, {"length", "12"},
                           {"body", "000000010000000200000003"}, {"malformed", kBodyLength}}}}});
    cases.push_back({"unknown_type",
                     {{C, Act::Send, "00 00 00 07 00 02 AB CD"}},
                     {{1, {{"info", "type 7"}, {"direction", "request"}, {"type", "7"}, {"length", "2"}, {"body", "abcd"},
                           {"malformed", "unknown frame type"}}}}});
    // The stand-in service's trailing fault, and bytes after the frame in
    // either direction.
    cases.push_back({"reply_with_trailing_bytes_in_its_segment",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "00 00 00 01 00 04 00 00 00 05 DE AD BE EF"}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)},
                      {2, Linked(With(kReadmeReply, {{"info", "reply 5; 4 bytes after the frame"}, {"direction", "reply,reply"}, {"trailing", "deadbeef"},
                                                     {"malformed", kTrailing}}), false, 4, 5)}}});
    cases.push_back({"trailing_bytes_in_a_segment_of_their_own",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}, {S, Act::Send, "DE AD BE EF"}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)},
                      {3, {{"info", "4 bytes after the frame"}, {"direction", "reply"}, {"trailing", "deadbeef"},
                           {"malformed", kTrailing}}}}});
    cases.push_back({"second_request_on_one_connection",
                     {{C, Act::Send, "readme:test-send"}, {C, Act::Send, "readme:test-send"}},
                     {{1, {{"info", "test-send 1 2 3 -1"}, {"direction", "request"}, {"type", "2"}, {"length", "16"},
                           {"value1", "1"}, {"value2", "2"}, {"value3", "3"}, {"value4", "-1"}}},
                      {2, {{"info", "22 bytes after the frame"}, {"direction", "request"},
                           {"trailing", "000000020010000000010000000200000003ffffffff"}, {"malformed", kTrailing}}}}});
    // Reassembly: the request in four segments, the reply a byte at a time
    // (the stand-in service's split fault), a header in six pieces.
    {
        Case split{"request_and_reply_split_over_segments",
                   {{C, Act::Send, "readme:remote request", 0, 3}, {C, Act::Send, "readme:remote request", 3, 5},
                    {C, Act::Send, "readme:remote request", 5, 9}, {C, Act::Send, "readme:remote request", 9}},
                   {{4, Linked(kReadmeRequest, true, 7, 17)}, {14, Linked(kReadmeReply, false, 7, 17)}}};
        for (std::size_t i = 0; i < 10; ++i) split.steps.push_back({S, Act::Send, "readme:reply", i, i + 1});
        split.steps.push_back({S, Act::Finish});
        cases.push_back(split);
    }
    {
        Case pieces{"header_in_six_pieces", {}, {}};
        for (std::size_t i = 0; i < 6; ++i) pieces.steps.push_back({C, Act::Send, "readme:test-send", i, i + 1});
        pieces.steps.push_back({C, Act::Send, "readme:test-send", 6});
        pieces.frames.push_back({7, {{"info", "test-send 1 2 3 -1"}, {"direction", "request"}, {"type", "2"}, {"length", "16"},
                                     {"value1", "1"}, {"value2", "2"}, {"value3", "3"}, {"value4", "-1"}}});
        cases.push_back(pieces);
    }
    // Another port: from the preference, through Decode As, or not at all.
    const std::vector<Step> onPort5555 = {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}};
    cases.push_back({"port_from_the_preference", onPort5555,
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}}, 5555,
                     {"-o", "rovuzozivoze.port:5555"}});
    cases.push_back({"port_through_decode_as", onPort5555,
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}}, 5555,
                     {"-d", "tcp.port==5555,rovuzozivoze"}});
    cases.push_back({"other_port_left_alone", onPort5555, {}, 5555});
    return cases;
}

// Adds the case's connection (from `clientPort`) to `capture`; returns the
// frame number of its first packet.
int AddConnection(PcapCapture& capture, const Case& c, std::uint16_t clientPort,
                  const std::map<std::string, Bytes>& readme) {
    const int first = capture.Count() + 1;
    capture.Connect(clientPort, c.serverPort);
    for (const Step& step : c.steps) {
        switch (step.act) {
            case Act::Finish:
                capture.Finish(step.side);
                break;
            case Act::Reset:
                capture.Reset(step.side);
                break;
            case Act::Send: {
                Bytes bytes;
                if (step.bytes.starts_with("readme:")) {
                    const auto it = readme.find(step.bytes.substr(7));
                    if (it == readme.end()) throw std::runtime_error("no README example " + step.bytes);
                    bytes = it->second;
                } else {
                    bytes = Hex(step.bytes);
                }
                const std::size_t to = std::min(step.to, bytes.size());
                capture.Send(step.side, Bytes(bytes.begin() + static_cast<long>(step.from), bytes.begin() + static_cast<long>(to)));
                break;
            }
        }
    }
    return first;
}

std::string Expected(const Fields& fields, const std::string& name) {
    for (const auto& [field, value] : fields) {
        if (field == name) return value;
    }
    return "";
}

class Dissector : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string reason = tool_testing::TsharkUnusableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        m_readme = ReadmeFrames();
        ASSERT_EQ(m_readme.size(), 3u) << "the README's wire-format section should show three example frames";
    }
    std::string CapturePath() const { return m_home.Dir() + "/capture.pcap"; }

    tool_testing::ScratchHome m_home;
    std::map<std::string, Bytes> m_readme;
};

TEST_P(Dissector, DecodesEachFrameWithTheExpectedFields) {
    const Case& c = GetParam();
    PcapCapture capture;
    AddConnection(capture, c, 40000, m_readme);
    capture.Write(CapturePath());

    std::vector<std::string> fields = {"frame.number"};
    for (const std::string& field : kFields) fields.push_back(TsharkName(field));
    const auto rows = tool_testing::TsharkFields(CapturePath(), "rovuzozivoze", fields, c.tsharkArgs);

    std::vector<int> expectedFrames, seenFrames;
    for (const Frame& frame : c.frames) expectedFrames.push_back(kHandshakePackets + frame.step);
    for (const auto& row : rows) seenFrames.push_back(std::stoi(row.at(0)));
    ASSERT_EQ(seenFrames, expectedFrames);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), fields.size());
        for (std::size_t f = 0; f < kFields.size(); ++f) {
            const std::string want = Expected(c.frames[i].fields, kFields[f]);
            const std::string& got = rows[i][f + 1];
            if (want.starts_with("...")) {
                EXPECT_TRUE(got.ends_with(want.substr(3))) << "frame " << seenFrames[i] << " " << kFields[f] << ": " << got;
            } else {
                EXPECT_EQ(got, want) << "frame " << seenFrames[i] << " " << kFields[f];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Dissector, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// All the connections of the table in one capture: the malformed filter
// lists exactly the frames the table calls malformed, and nothing else.
TEST(DissectorFilter, MalformedListsExactlyTheBadFramesOfAWholeCapture) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tool_testing::ScratchHome home;
    const auto readme = ReadmeFrames();
    ASSERT_EQ(readme.size(), 3u);
    PcapCapture capture;
    std::set<int> bad;
    std::uint16_t clientPort = 40000;
    for (const Case& c : Cases()) {
        if (c.serverPort != kServicePort) continue;
        const int first = AddConnection(capture, c, clientPort++, readme);
        for (const Frame& frame : c.frames) {
            if (!Expected(frame.fields, "malformed").empty()) bad.insert(first - 1 + kHandshakePackets + frame.step);
        }
    }
    const std::string path = home.Dir() + "/all.pcap";
    capture.Write(path);
    std::set<int> listed;
    for (const auto& row : tool_testing::TsharkFields(path, "rovuzozivoze.malformed", {"frame.number"}))
        listed.insert(std::stoi(row.at(0)));
    EXPECT_FALSE(bad.empty());
    EXPECT_EQ(listed, bad);
}

}  // namespace
