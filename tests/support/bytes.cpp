// SPDX-License-Identifier: MIT
#include "support/bytes.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "rovuzozivoze/protocol.h"

namespace testing_support {

// Converts between byte arrays and hex text, and builds and reads big-endian frames for the tests.
// Reply goes through Frame, and both use the library's own append functions, so hand-written hex
// is the independent check of byte order. Malformed hex and reads past the end throw.
Bytes Hex(std::string_view text) {
    Bytes out;
    // -1 means no digit is pending; 0 would not do, since it is a valid digit. For "0A" the pair
    // gives 0 * 16 + 10 = 10.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not hex");
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    // Room for a space, two digits and the terminator.
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += piece;
    }
    return out;
}

// The announced length is not compared with the body, so a test can announce 4 bytes and supply
// none.
Bytes Frame(std::uint32_t type, std::uint16_t bodyLength, const Bytes& body) {
    Bytes out;
    out.reserve(sim::SIM_HEADER_SIZE + body.size());
    sim::Append32(out, type);
    sim::Append16(out, bodyLength);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A negative value keeps its bit pattern: -1 becomes FF FF FF FF.
Bytes Reply(std::uint32_t type, std::int32_t value) {
    Bytes body;
    sim::Append32(body, static_cast<std::uint32_t>(value));
    return Frame(type, sim::SIM_REPLY_BODY, body);
}

std::int32_t Be32(const Bytes& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::out_of_range("Be32 past the end");
    return static_cast<std::int32_t>(sim::Get32(bytes, at));
}

}  // namespace testing_support
