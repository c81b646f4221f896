// SPDX-License-Identifier: MIT
#include "common/hex_text.h"

namespace tools {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two digits and a space per byte, one more than needed because no space precedes the first.
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        // The high half comes first and small values keep their zero: 0x0A gives "0A".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace tools
