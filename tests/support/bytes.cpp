#include "support/bytes.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace testing_support {

Bytes Hex(std::string_view text) {
    Bytes out;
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
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += piece;
    }
    return out;
}

Bytes Frame(std::uint32_t type, std::uint16_t bodyLength, const Bytes& body) {
    Bytes out(6 + body.size());
    out[0] = static_cast<std::uint8_t>(type >> 24);
    out[1] = static_cast<std::uint8_t>(type >> 16);
    out[2] = static_cast<std::uint8_t>(type >> 8);
    out[3] = static_cast<std::uint8_t>(type);
    out[4] = static_cast<std::uint8_t>(bodyLength >> 8);
    out[5] = static_cast<std::uint8_t>(bodyLength);
    std::copy(body.begin(), body.end(), out.begin() + 6);
    return out;
}

Bytes Reply(std::uint32_t type, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return Frame(type, 4,
                 {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

std::int32_t Be32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>((std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
                                     (std::uint32_t{bytes.at(at + 2)} << 8) | std::uint32_t{bytes.at(at + 3)});
}

}  // namespace testing_support
