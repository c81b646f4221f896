// SPDX-License-Identifier: MIT
#include "cli/request_bytes.h"

#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

// The length field counts only the bytes after the header, so `body` must equal what the caller
// appends next; nothing here checks that it does.
std::vector<std::uint8_t> Header(sim::FrameType type, std::size_t body) {
    std::vector<std::uint8_t> frame;
    sim::Append32(frame, type);
    sim::Append16(frame, static_cast<std::uint16_t>(body));
    return frame;
}

}  // namespace

std::vector<std::uint8_t> RemoteRequestBytes(int selector, const std::string& text1, const std::string& text2,
                                             const std::string& text3, int byte1, int byte2) {
    // The fixed part of the body has to cover the selector, the three length prefixes and the two
    // closing bytes, since only the text lengths are added to it.
    std::vector<std::uint8_t> frame =
        Header(sim::MSG_REMOTE_REQ, sim::SIM_REMOTE_REQ_BODY + text1.size() + text2.size() + text3.size());
    sim::Append32(frame, static_cast<std::uint32_t>(selector));
    for (const std::string* text : {&text1, &text2, &text3}) {
        sim::Append16(frame, static_cast<std::uint16_t>(text->size()));
        frame.insert(frame.end(), text->begin(), text->end());
    }
    // The cast keeps the low 8 bits: 258 is shown as 02 and -1 as FF.
    frame.push_back(static_cast<std::uint8_t>(byte1));
    frame.push_back(static_cast<std::uint8_t>(byte2));
    return frame;
}

std::vector<std::uint8_t> TestSendBytes(const int (&values)[4]) {
    std::vector<std::uint8_t> frame = Header(sim::MSG_MULTS_TEST, sim::SIM_MULTS_TEST_BODY);
    // Negative values go out in two's complement, so -1 becomes FF FF FF FF.
    for (const int value : values) sim::Append32(frame, static_cast<std::uint32_t>(value));
    return frame;
}

}  // namespace cli
