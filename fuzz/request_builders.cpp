// SPDX-License-Identifier: MIT
// Fuzzes the request builders with arbitrary texts and values, texts far
// beyond what one frame can carry included. A request is refused, leaving
// an empty frame, exactly when its body would not fit the 16-bit length
// field; otherwise every field reads back as given and the size and length
// fields agree. Any write past the frame is AddressSanitizer's to report.
#include "fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "require.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/protocol.h"

namespace {

// A text of `length` bytes made by repeating `pattern` (any bytes, zeros too).
std::string Text(const std::string& pattern, std::size_t length) {
    if (pattern.empty()) return std::string(length, 'x');
    std::string text;
    text.reserve(length);
    while (text.size() < length) text.append(pattern, 0, std::min(pattern.size(), length - text.size()));
    return text;
}

void CheckHost(const CSimMessage& message, const std::string& host) {
    REQUIRE(message.Host() == (host.empty() ? g_strDefaultHost : host));
}

void CheckRemoteReq(int selector, const std::string (&texts)[3], const std::string& host, int byte1, int byte2) {
    CSimMessage message;
    const bool built = message.BuildRemoteReq(selector, texts[0], host, texts[1], texts[2], byte1, byte2);
    const std::size_t body = 12 + texts[0].size() + texts[1].size() + texts[2].size();
    const std::vector<std::uint8_t>& f = message.Frame();
    if (body > sim::SIM_MAX_BODY) {
        REQUIRE(!built && f.empty());
        return;
    }
    REQUIRE(built);
    CheckHost(message, host);
    REQUIRE(f.size() == sim::SIM_HEADER_SIZE + body);
    REQUIRE(sim::Get32(f, 0) == sim::MSG_REMOTE_REQ && sim::Get16(f, 4) == body);
    REQUIRE(sim::Get32(f, 6) == static_cast<std::uint32_t>(selector));
    std::size_t at = 10;
    for (const std::string& text : texts) {
        REQUIRE(sim::Get16(f, at) == text.size());
        REQUIRE(std::memcmp(f.data() + at + 2, text.data(), text.size()) == 0);
        at += 2 + text.size();
    }
    REQUIRE(f[at] == static_cast<std::uint8_t>(byte1) && f[at + 1] == static_cast<std::uint8_t>(byte2));
    REQUIRE(at + 2 == f.size());
    // GetReply reads bytes 0..3 and 6..9, here the type and the selector.
    int type = 0;
    int value = 0;
    message.GetReply(type, value);
    REQUIRE(type == sim::MSG_REMOTE_REQ && value == selector);
}

void CheckMultsTest(const std::string& host, const int (&values)[4]) {
    CSimMessage message;
    message.BuildMultsTest(host, values[0], values[1], values[2], values[3]);
    CheckHost(message, host);
    const std::vector<std::uint8_t>& f = message.Frame();
    REQUIRE(f.size() == sim::SIM_HEADER_SIZE + sim::SIM_MULTS_TEST_BODY && sim::Get32(f, 0) == sim::MSG_MULTS_TEST &&
            sim::Get16(f, 4) == sim::SIM_MULTS_TEST_BODY);
    for (std::size_t i = 0; i < 4; ++i) REQUIRE(sim::Get32(f, 6 + 4 * i) == static_cast<std::uint32_t>(values[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int selector = in.ConsumeIntegral<int>();
    const int byte1 = in.ConsumeIntegral<int>();
    const int byte2 = in.ConsumeIntegral<int>();
    const int values[4] = {selector, byte1, byte2, in.ConsumeIntegral<int>()};
    std::size_t lengths[3];
    if (in.ConsumeBool()) {
        // At the edge of the length field: a body within three bytes of
        // 65,535, shared out between the texts in any way.
        const std::size_t total = sim::SIM_MAX_BODY - 12 + 3 - in.ConsumeIntegralInRange<std::size_t>(0, 6);
        lengths[0] = in.ConsumeIntegralInRange<std::size_t>(0, total);
        lengths[1] = in.ConsumeIntegralInRange<std::size_t>(0, total - lengths[0]);
        lengths[2] = total - lengths[0] - lengths[1];
    } else {
        // Up to 70,000 bytes each: any one alone can overflow the field.
        for (std::size_t& length : lengths) length = in.ConsumeIntegralInRange<std::size_t>(0, 70000);
    }
    const std::string host = in.ConsumeRandomLengthString(64);
    const std::string pattern = in.ConsumeRemainingBytesAsString();
    const std::string texts[3] = {Text(pattern, lengths[0]), Text(pattern.substr(pattern.size() / 2), lengths[1]),
                                  Text(pattern.substr(pattern.size() / 3), lengths[2])};
    CheckRemoteReq(selector, texts, host, byte1, byte2);
    CheckMultsTest(host, values);
    return 0;
}
