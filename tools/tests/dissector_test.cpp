// SPDX-License-Identifier: MIT
// The Wireshark plugin (tools/wireshark/) read through tshark: captures
// built from a table of connections, each frame's fields checked against
// the values expected. The example frames of docs/wire-format.md are read
// from that page itself.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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

// Builds captures of TCP connections, lets tshark decode them with the plugin, and compares the
// printed fields with a table of expected values. Cases() describes each connection as steps;
// AddConnection turns the steps into packets and returns their frame numbers, which tie the
// table's expectations to tshark's rows. The same table drives the per-case test and two tests
// over one large capture, which check the malformed filter and the expert counts. Rows starting
// with "readme:" take their bytes from ReadmeFrames, so it has to succeed before a connection is
// built. The remaining tests check the port preference and the field descriptions.
constexpr int kHandshakePackets = 3;
// The server port of a row that names no other. The whole-capture tests take only rows on this
// port, because they run tshark without extra arguments.
constexpr std::uint16_t kServicePort = 47001;

// The example frames in docs/wire-format.md's wire-format section, by label.
std::map<std::string, Bytes> ReadmeFrames() {
    std::ifstream in(ROVUZOZIVOZE_WIRE_FORMAT_PAGE);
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

// Connect: a new handshake from the same client port, as a long capture's
// client ports come round again; ConnectWithoutSyn: the same, its client SYN
// not captured. Reorder: the step's packet goes before the one ahead of it.
enum class Act { Send, Finish, Reset, Connect, ConnectWithoutSyn, Reorder };

struct Step {
    Side side;
    Act act = Act::Send;
    std::string bytes = "";  // hex, or "readme:LABEL" for an example frame of docs/wire-format.md
    // With to, a half-open range: {0, 10} and then from 10 split the 23-byte README request into
    // segments of 10 and 13 bytes. The default end is cut down to the size of the frame.
    std::size_t from = 0;
    std::size_t to = std::string::npos;  // the part [from, to) of the bytes is sent
};

// Field -> value as `tshark -T fields` prints it; every field of kFields not
// named must be empty. "info" is the Info column; a value starting with "..."
// must end with the rest.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Refers to a step and not to a frame number, so an expectation stays valid when the connection is
// placed further into a larger capture.
struct Frame {
    int step;  // 1-based index into the steps: its (last) packet
    Fields fields;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Frame> frames;  // every frame that passes `filter`
    std::uint16_t serverPort = kServicePort;
    std::vector<std::string> tsharkArgs = {};
    std::string filter = "rovuzozivoze";
    std::uint32_t snapLength = 65535;
    std::string decodeAsEntries = "";  // the profile's decode_as_entries file
    std::uint16_t clientPort = 40000;
};

// The order fixes the columns of the tshark output: frame.number is put in front, so field f is
// read from column f + 1. DissectorFields also uses the list, to check that the names are
// registered.
const std::vector<std::string> kFields = {
    "info", "direction", "type", "length", "selector", "text1.length", "text1", "text2.length", "text2",
    "text3.length", "text3", "byte1", "byte2", "value1", "value2", "value3", "value4", "value",
    "reply_in", "request_in", "time", "body", "trailing", "began_in", "received", "not_captured", "malformed"};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages in place of a dump of the structure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Info is a column of tshark's own and not a field of the plugin, so it alone does not get the
// protocol prefix.
std::string TsharkName(const std::string& field) {
    return field == "info" ? "_ws.col.Info" : "rovuzozivoze." + field;
}

const Side C = Side::Client;
const Side S = Side::Server;
// These texts are compared with the malformed field and also serve as keys of the summaries map in
// DissectorExpert. They must not contain a comma, since tshark joins several values with one and
// that test splits there.
const char kSelectorBad[] = "selector outside 1..8";
const char kCut[] = "connection closed inside the frame";
const char kTrailing[] = "bytes after the frame";
const char kBodyLength[] = "body length does not fit the type";

// An empty text is a field all the same, which tshark prints so, unlike
// one that is not there at all.
const char kEmptyText[] = "<MISSING>";
// Body length 17 is selector 4, text1 2+2, text2 2+0, text3 2+3 and the two byte values. The texts
// are expected as hex digits, so "ab" is 6162 and "xyz" is 78797a.
const Fields kReadmeRequest = {
    {"info", "remote request 3 \"ab\" \"\" \"xyz\" 1 7"}, {"direction", "request"}, {"type", "1"}, {"length", "17"},
    {"selector", "3"}, {"text1.length", "2"}, {"text1", "6162"}, {"text2.length", "0"}, {"text2", kEmptyText}, {"text3.length", "3"},
    {"text3", "78797a"}, {"byte1", "1"}, {"byte2", "7"}};
const Fields kReadmeReply = {{"info", "reply 5"}, {"direction", "reply"}, {"type", "1"}, {"length", "4"},
                             {"value", "5"}};
// The four values take 4 bytes each, which gives the length of 16. They are signed, so FF FF FF FF
// is expected as -1.
const Fields kTestSend = {{"info", "test-send 1 2 3 -1"}, {"direction", "request"}, {"type", "2"}, {"length", "16"},
                          {"value1", "1"}, {"value2", "2"}, {"value3", "3"}, {"value4", "-1"}};
const Fields kReplyZero = {{"info", "reply 0"}, {"direction", "reply"}, {"type", "2"}, {"length", "4"}, {"value", "0"}};

// Works on a copy, so the shared constants stay as they are. A name already present gets the new
// value and any other is appended, so a row states only how it differs.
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
    // Takes frame numbers of the capture, unlike Frame::step. Both directions get the same time:
    // frames 4 and 5 give 10 ms, "0.010000000", and frames 7 and 17 give 100 ms, "0.100000000", in
    // the nine decimals tshark prints.
    const int gapMs = (replyFrame - requestFrame) * 10;
    char time[32];
    std::snprintf(time, sizeof time, "%d.%03d000000", gapMs / 1000, gapMs % 1000);
    // The link is named from the side that holds it: a request carries the number of its reply in
    // reply_in, and a reply that of its request in request_in.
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
                           {"text2.length", "1"}, {"text2", "e9"}, {"text3.length", "0"}, {"text3", kEmptyText}, {"byte1", "255"}, {"byte2", "0"}}}}});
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
                           {"text2", kEmptyText}, {"text3.length", "6"}, {"body", "78797a0107"}, {"malformed", "text length overruns the body"}}}}});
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
    // Decode As names a port, not a side: the service is the side that
    // answered the handshake, whichever port was chosen.
    cases.push_back({"decode_as_on_the_client_port", onPort5555,
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}}, 5555,
                     {"-d", "tcp.port==40000,rovuzozivoze"}});
    // The preference moved elsewhere takes its own port along, and no
    // Decode As entry on that port, from the command line or the profile.
    const std::vector<Step> onTheDefaultPort = {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}};
    const std::vector<Frame> bothDecoded = {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}};
    cases.push_back({"default_port_left_when_the_preference_moves", onTheDefaultPort, {}, kServicePort,
                     {"-o", "rovuzozivoze.port:5555"}});
    cases.push_back({"decode_as_on_the_default_port_kept_when_the_preference_moves", onTheDefaultPort, bothDecoded,
                     kServicePort, {"-o", "rovuzozivoze.port:5555", "-d", "tcp.port==47001,rovuzozivoze"}});
    {
        Case profile{"profile_decode_as_on_the_default_port_kept_when_the_preference_moves", onTheDefaultPort,
                     bothDecoded, kServicePort, {"-o", "rovuzozivoze.port:5555"}};
        profile.decodeAsEntries = "decode_as_entry: tcp.port,47001,(none),rovuzozivoze\n";
        cases.push_back(profile);
    }
    // An empty text is a field of its own, empty.
    cases.push_back({"empty_text_is_a_field", onTheDefaultPort, {{1, Linked(kReadmeRequest, true, 4, 5)}}, kServicePort,
                     {}, "rovuzozivoze.text2 == \"\""});
    // A long capture comes back to a client port: a new handshake is a new
    // connection, with a frame each way of its own.
    cases.push_back({"client_port_used_again_after_a_new_handshake",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}, {S, Act::Finish},
                      {C, Act::Finish}, {C, Act::Connect}, {C, Act::Send, "readme:test-send"},
                      {S, Act::Send, "00 00 00 02 00 04 00 00 00 00"}, {S, Act::Finish}, {C, Act::Finish}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)},
                      {6, Linked(kTestSend, true, 11, 12)}, {7, Linked(kReplyZero, false, 11, 12)}}});
    // The same without the new client SYN: TCP keeps one conversation, but
    // the SYN-ACK's new sequence numbers start a new connection all the
    // same, whose shorter reply is its own.
    cases.push_back({"client_port_used_again_without_the_new_syn",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}, {S, Act::Reset},
                      {C, Act::ConnectWithoutSyn}, {C, Act::Send, "readme:test-send"}, {S, Act::Send, "00 00 00 02 00 00"}},
                     {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)},
                      {5, Linked(kTestSend, true, 9, 10)},
                      // TCP's own note (the ACK of a SYN it did not see) comes first.
                      {6, Linked({{"info", "...reply, body length 0"}, {"direction", "reply"}, {"type", "2"}, {"length", "0"},
                                  {"malformed", "reply body length not 4"}}, false, 9, 10)}}});
    // Every unfinished frame is flagged where its close comes: one RST ends
    // both, each side's FIN its own.
    cases.push_back({"one_reset_cuts_both_unfinished_frames",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {S, Act::Send, "readme:reply", 0, 3}, {S, Act::Reset}},
                     {{3, {{"info", "...[request cut short after 10 bytes] [reply cut short after 3 bytes]"},
                           {"direction", "request,reply"}, {"type", "1"}, {"length", "17"}, {"began_in", "4,5"},
                           {"received", "10,3"}, {"malformed", std::string(kCut) + "," + kCut}}}}});
    cases.push_back({"a_fin_from_each_side_cuts_each_sides_frame",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {S, Act::Send, "readme:reply", 0, 3},
                      {S, Act::Finish}, {C, Act::Finish}},
                     {{3, {{"info", "...[reply cut short after 3 bytes]"}, {"direction", "reply"}, {"began_in", "5"},
                           {"received", "3"}, {"malformed", kCut}}},
                      {4, {{"info", "...[request cut short after 10 bytes]"}, {"direction", "request"}, {"type", "1"},
                           {"length", "17"}, {"began_in", "4"}, {"received", "10"}, {"malformed", kCut}}}}});
    // Segments that arrive out of order: with TCP's out-of-order reassembly
    // the request is whole in the packet that fills the gap (docs/wire-format.md's
    // advice for such captures).
    cases.push_back({"request_segments_out_of_order",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {C, Act::Send, "readme:remote request", 10},
                      {C, Act::Reorder}, {S, Act::Send, "readme:reply"}},
                     {{3, Linked(With(kReadmeRequest, {{"info", "...remote request 3 \"ab\" \"\" \"xyz\" 1 7"}}), true, 5, 6)},
                      {4, Linked(kReadmeReply, false, 5, 6)}},
                     kServicePort, {"-o", "tcp.reassemble_out_of_order:TRUE"}});
    // A capture with a snapshot length keeps the first bytes of each
    // packet (70: 16 bytes of TCP payload): the frames are not all there,
    // which is no fault of theirs.
    cases.push_back({"request_cut_by_the_snapshot_length",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}, {S, Act::Finish},
                      {C, Act::Finish}},
                     {{1, {{"info", "remote request 3 \"ab\" \"\", 16 of 23 bytes captured"}, {"direction", "request"},
                           {"type", "1"}, {"length", "17"}, {"selector", "3"}, {"text1.length", "2"}, {"text1", "6162"},
                           {"text2.length", "0"}, {"text2", kEmptyText}, {"not_captured", "7"}, {"reply_in", "5"}, {"time", "0.010000000"}}},
                      {2, Linked(kReadmeReply, false, 4, 5)}},
                     kServicePort, {}, "rovuzozivoze", 70});
    cases.push_back({"split_request_cut_by_the_snapshot_length",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {C, Act::Send, "readme:remote request", 10},
                      {C, Act::Finish}},
                     {{1, {{"info", "request, 2 of 10 bytes captured"}, {"direction", "request"}, {"not_captured", "8"}}},
                      {2, {{"info", "request, 2 of 13 bytes captured"}, {"direction", "request"}, {"not_captured", "11"}}}},
                     kServicePort, {}, "rovuzozivoze", 56});
    // After the peer's FIN, a bare FIN one sequence number past the side's
    // bytes ends its frame, whose pieces after the header TCP gathered
    // without the dissector.
    cases.push_back({"bare_fin_after_the_peers_fin_cuts_the_frame",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {S, Act::Finish},
                      {C, Act::Send, "readme:remote request", 10, 13}, {C, Act::Send, "readme:remote request", 13, 18},
                      {C, Act::Finish}},
                     {{5, {{"info", "...[request cut short after 18 bytes]"}, {"direction", "request"}, {"type", "1"},
                           {"length", "17"}, {"began_in", "4"}, {"received", "18"}, {"malformed", kCut}}}}});
    // Before any FIN, a piece of one byte after the header is a byte.
    cases.push_back({"body_in_pieces_of_one_byte",
                     {{C, Act::Send, "readme:remote request", 0, 8}, {C, Act::Send, "readme:remote request", 8, 9},
                      {C, Act::Send, "readme:remote request", 9, 10}, {C, Act::Send, "readme:remote request", 10},
                      {S, Act::Send, "readme:reply"}},
                     {{4, Linked(kReadmeRequest, true, 7, 8)}, {5, Linked(kReadmeReply, false, 7, 8)}}});
    // The type is known from the first 4 bytes, the length not yet.
    cases.push_back({"type_known_from_4_bytes",
                     {{C, Act::Send, "00 00 00 02"}, {C, Act::Finish}},
                     {{2, {{"info", "...[request cut short after 4 bytes]"}, {"direction", "request"}, {"type", "2"},
                           {"began_in", "4"}, {"received", "4"}, {"malformed", kCut}}}}});
    // 0x7E is the last printable byte: 0x7F (DEL) is escaped.
    cases.push_back({"printable_ends_at_0x7e",
                     {{C, Act::Send, "00 00 00 01 00 0E 00 00 00 01 00 02 7E 7F 00 00 00 00 00 00"}, {C, Act::Finish}},
                     {{1, {{"info", R"(remote request 1 "~\x7F" "" "" 0 0)"}, {"direction", "request"}, {"type", "1"},
                           {"length", "14"}, {"selector", "1"}, {"text1.length", "2"}, {"text1", "7e7f"},
                           {"text2.length", "0"}, {"text2", kEmptyText}, {"text3.length", "0"}, {"text3", kEmptyText},
                           {"byte1", "0"}, {"byte2", "0"}}}}});
    // A reply of another type than its request is linked all the same,
    // with a warning of its own.
    cases.push_back({"reply_type_differs_from_the_request",
                     {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "00 00 00 02 00 04 00 00 00 05"}},
                     {{2, Linked(With(kReadmeReply, {{"type", "2"}}), false, 4, 5)}},
                     kServicePort, {}, "rovuzozivoze.type_mismatch"});
    // The handshake names the service, though the client's port is the
    // preference's and the service's is not.
    {
        Case fromServicePort{"direction_from_the_handshake_over_the_ports",
                             {{C, Act::Send, "readme:remote request"}, {S, Act::Send, "readme:reply"}},
                             {{1, Linked(kReadmeRequest, true, 4, 5)}, {2, Linked(kReadmeReply, false, 4, 5)}}, 5555};
        fromServicePort.clientPort = kServicePort;
        cases.push_back(fromServicePort);
    }
    // Once the capture lost bytes of a side, nothing more of it is judged,
    // not even a later segment captured whole (60: 6 bytes of TCP payload).
    cases.push_back({"side_not_judged_after_bytes_lost_to_the_snapshot_length",
                     {{C, Act::Send, "readme:remote request", 0, 10}, {C, Act::Send, "readme:remote request", 10, 13},
                      {C, Act::Finish}},
                     {{1, {{"info", "request, 6 of 10 bytes captured"}, {"direction", "request"}, {"not_captured", "4"}}},
                      {2, {{"info", "request, 3 of 3 bytes captured"}, {"direction", "request"}, {"not_captured", "0"}}}},
                     kServicePort, {}, "rovuzozivoze", 60});
    return cases;
}

// Adds the case's connection (from `clientPort`) to `capture`; returns the
// frame number of each step's last packet.
std::vector<int> AddConnection(PcapCapture& capture, const Case& c, std::uint16_t clientPort,
                               const std::map<std::string, Bytes>& readme) {
    std::vector<int> frames;
    capture.Connect(clientPort, c.serverPort);
    for (const Step& step : c.steps) {
        switch (step.act) {
            case Act::Connect:
                capture.Connect(clientPort, c.serverPort);
                break;
            case Act::ConnectWithoutSyn:
                capture.Connect(clientPort, c.serverPort, false);
                break;
            case Act::Reorder:
                capture.SwapLastTwo();
                break;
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
                    if (it == readme.end()) throw std::runtime_error("no example frame in docs/wire-format.md: " + step.bytes);
                    bytes = it->second;
                } else {
                    bytes = Hex(step.bytes);
                }
                const std::size_t to = std::min(step.to, bytes.size());
                capture.Send(step.side, Bytes(bytes.begin() + static_cast<long>(step.from), bytes.begin() + static_cast<long>(to)));
                break;
            }
        }
        frames.push_back(capture.Count());
    }
    return frames;
}

// A field not named by the row reads as "", which is how an absent field is printed, so unnamed
// fields are checked too. An empty text therefore has to be listed with kEmptyText.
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
        ASSERT_EQ(m_readme.size(), 3u) << "docs/wire-format.md's wire-format section should show three example frames";
    }
    std::string CapturePath() const { return m_home.Dir() + "/capture.pcap"; }

    tool_testing::ScratchHome m_home;
    std::map<std::string, Bytes> m_readme;
};

TEST_P(Dissector, DecodesEachFrameWithTheExpectedFields) {
    const Case& c = GetParam();
    if (!c.decodeAsEntries.empty()) {
        std::filesystem::create_directories(m_home.Dir() + "/wireshark");
        std::ofstream(m_home.Dir() + "/wireshark/decode_as_entries") << c.decodeAsEntries;
    }
    PcapCapture capture;
    const std::vector<int> stepFrames = AddConnection(capture, c, c.clientPort, m_readme);
    capture.Write(CapturePath(), c.snapLength);

    std::vector<std::string> fields = {"frame.number"};
    for (const std::string& field : kFields) fields.push_back(TsharkName(field));
    const auto rows = tool_testing::TsharkFields(CapturePath(), c.filter, fields, c.tsharkArgs);

    std::vector<int> expectedFrames, seenFrames;
    for (const Frame& frame : c.frames) expectedFrames.push_back(stepFrames.at(static_cast<std::size_t>(frame.step - 1)));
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

// ValuesIn copies the rows, so the table returned by Cases() does not have to outlive the call.
INSTANTIATE_TEST_SUITE_P(Cases, Dissector, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// All the connections of the table in one capture, from a client port of
// their own or all from one port (each with its own handshake, as a long
// capture's ports come round again): the malformed filter lists exactly the
// frames the table calls malformed, and nothing else.
class DissectorFilter : public ::testing::TestWithParam<bool> {};

// Checks both directions at once: a bad frame the filter misses and a good frame it lists each
// make the two sets differ.
TEST_P(DissectorFilter, MalformedListsExactlyTheBadFramesOfAWholeCapture) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    const bool onePort = GetParam();
    tool_testing::ScratchHome home;
    const auto readme = ReadmeFrames();
    ASSERT_EQ(readme.size(), 3u);
    PcapCapture capture;
    std::set<int> bad;
    std::uint16_t clientPort = 40000;
    for (const Case& c : Cases()) {
        // One tshark run reads the whole capture with default settings, so rows that rely on
        // arguments, another port, another filter or a short snapshot cannot take part.
        if (c.serverPort != kServicePort || !c.tsharkArgs.empty() || c.snapLength != 65535 || c.filter != "rovuzozivoze")
            continue;
        // The increment happens only when ports are to differ, giving 40000, 40001 and so on.
        // Otherwise the port stays at 40000, and only the new handshake separates one connection
        // from the next.
        const std::vector<int> frames = AddConnection(capture, c, onePort ? clientPort : clientPort++, readme);
        for (const Frame& frame : c.frames) {
            // A set holds a frame once, even if it has two malformed values, as the frame whose
            // reset cuts both sides does.
            if (!Expected(frame.fields, "malformed").empty())
                bad.insert(frames.at(static_cast<std::size_t>(frame.step - 1)));
        }
    }
    const std::string path = home.Dir() + "/all.pcap";
    capture.Write(path);
    std::set<int> listed;
    for (const auto& row : tool_testing::TsharkFields(path, "rovuzozivoze.malformed", {"frame.number"}))
        listed.insert(std::stoi(row.at(0)));
    // Without this, an empty table and an empty listing would agree and the test would pass
    // without checking anything.
    EXPECT_FALSE(bad.empty());
    EXPECT_EQ(listed, bad);
}

INSTANTIATE_TEST_SUITE_P(ClientPorts, DissectorFilter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "all_from_one_port" : "each_from_its_own_port");
                         });

// The port preference takes 0 to 65535 and refuses anything above.
TEST(DissectorPreference, PortOutside0To65535IsRefused) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tool_testing::ScratchHome home;
    PcapCapture capture;
    // The capture holds a handshake and no payload. That is enough, as the test looks at whether
    // tshark accepts the option and not at decoded frames.
    capture.Connect(40000, kServicePort);
    const std::string path = home.Dir() + "/capture.pcap";
    capture.Write(path);
    // Covers both ends of the range, with 65535 as the last port accepted and 65536 as the first
    // refused.
    for (const auto& [port, accepted] : {std::pair{"0", true}, std::pair{"5555", true}, std::pair{"65535", true},
                                         std::pair{"65536", false}, std::pair{"70000", false}}) {
        const auto run = tool_testing::RunTshark({"-r", path, "-o", std::string("rovuzozivoze.port:") + port});
        EXPECT_EQ(run.exitStatus == 0, accepted) << port << ": " << run.err;
    }
}

// Reading the protocol says nothing on the side: a Decode As by its name
// finds one dissector of that name.
TEST(DissectorMessages, NoneWhereAllIsWell) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tool_testing::ScratchHome home;
    const auto readme = ReadmeFrames();
    ASSERT_EQ(readme.size(), 3u);
    PcapCapture capture;
    capture.Connect(40000, 5555);
    capture.Send(Side::Client, readme.at("remote request"));
    capture.Send(Side::Server, readme.at("reply"));
    const std::string path = home.Dir() + "/capture.pcap";
    capture.Write(path);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "tcp.port==5555,rovuzozivoze"}}) {
        std::vector<std::string> argv = {"-n", "-2", "-r", path};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = tool_testing::RunTshark(argv);
        EXPECT_EQ(run.exitStatus, 0) << args.back();
        EXPECT_EQ(run.err, "") << args.back();
        EXPECT_NE(run.out.find("reply 5"), std::string::npos) << args.back() << ": " << run.out;
    }
}

// Expert items group by kind: each kind once in `-z expert`, under the
// protocol's own name, counted over the whole capture of the table.
TEST(DissectorExpert, EachKindIsOneGroupWithItsCount) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tool_testing::ScratchHome home;
    const auto readme = ReadmeFrames();
    ASSERT_EQ(readme.size(), 3u);
    // Links the short text in the malformed field to the longer summary of the expert item. A new
    // malformed text in the table needs an entry here, or at() below throws.
    const std::map<std::string, std::string> summaries = {
        {"reply body length not 4", "Reply body length is not 4"},
        {kCut, "Connection closed before the frame was complete"},
        {"text length overruns the body", "Text length runs past the end of the body"},
        {kTrailing, "Bytes after the connection's frame"},
        {kSelectorBad, "Selector outside 1..8"},
        {"unknown frame type", "Unknown frame type"},
        {kBodyLength, "Body length does not fit the frame type"}};
    PcapCapture capture;
    std::map<std::string, int> expected;  // summary -> count
    std::uint16_t clientPort = 40000;
    for (const Case& c : Cases()) {
        // The same choice of rows as in DissectorFilter, for the same reason: a single tshark run
        // without extra arguments.
        if (c.serverPort != kServicePort || !c.tsharkArgs.empty() || c.snapLength != 65535 || c.filter != "rovuzozivoze")
            continue;
        AddConnection(capture, c, clientPort++, readme);
        for (const Frame& frame : c.frames) {
            // A frame can hold several values: the reset that cuts both sides has two, joined by a
            // comma, and adds 2 to the same summary. A good frame has an empty string, which
            // yields no value and adds nothing.
            std::istringstream values(Expected(frame.fields, "malformed"));
            for (std::string value; std::getline(values, value, ',');) ++expected[summaries.at(value)];
        }
    }
    const std::string path = home.Dir() + "/all.pcap";
    capture.Write(path);
    // -q leaves out the packet list, so the output is the expert statistics, and -2 makes tshark
    // go over the file twice.
    const auto run = tool_testing::RunTshark({"-2", "-r", path, "-q", "-z", "expert"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Rows: frequency, group, protocol, summary.
    std::map<std::string, int> listed;
    int rows = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int count = 0;
        std::string group, protocol, summary;
        // Headings and blank lines fail to give a number first, and items of other protocols such
        // as TCP fail the name check, so both are passed over.
        if (!(words >> count >> group >> protocol) || protocol != "rovuzozivoze") continue;
        // The summary contains spaces, so the rest of the line is taken after skipping the
        // padding.
        std::getline(words >> std::ws, summary);
        // Adding up hides a summary that appears in more than one row, which is why rows are
        // counted separately.
        listed[summary] += count;
        ++rows;
    }
    EXPECT_EQ(listed, expected) << run.out;
    // Equal totals do not prove grouping: a kind listed twice with 3 and 4 would still add up to
    // 7. The row count must therefore match the number of kinds.
    EXPECT_EQ(rows, static_cast<int>(expected.size())) << run.out;
}

// Every field says what it holds.
TEST(DissectorFields, EachFieldHasADescription) {
    if (const std::string reason = tool_testing::TsharkUnusableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tool_testing::ScratchHome home;
    // Prints tshark's table of registered fields and needs no capture file.
    const auto run = tool_testing::RunTshark({"-G", "fields"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::set<std::string> described, all;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        // Splitting at tabs keeps empty cells in the middle of a row but drops one at the very
        // end, so a row may have fewer cells than columns. The size tests below allow for that.
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // F, name, abbreviation, type, protocol, base, bitmask, description
        if (cells.size() < 5 || cells[0] != "F" || cells[4] != "rovuzozivoze") continue;
        if (cells[3] == "FT_NONE") continue;  // an expert item, whose name is its summary
        all.insert(cells[2]);
        // A row too short to have the description cell counts as having no description, so the
        // field stays out of the set and the final comparison fails.
        if (cells.size() > 7 && !cells[7].empty()) described.insert(cells[2]);
    }
    std::vector<std::string> shown;
    for (const std::string& field : kFields) shown.push_back(TsharkName(field));
    for (const std::string& field : shown) {
        if (field != "_ws.col.Info") {
            // Makes sure that the fields read by the other tests really are registered; a misspelt
            // name in kFields shows up here.
            EXPECT_TRUE(all.count(field)) << field;
        }
    }
    // described is a subset of all, so the sets are equal exactly when no field lacks a
    // description, including fields that kFields does not list.
    EXPECT_EQ(described, all);
}

}  // namespace
