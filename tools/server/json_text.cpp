// SPDX-License-Identifier: MIT
#include "server/json_text.h"

namespace server {

namespace {

// Turns raw bytes into plain ASCII for the journal, as escaped JSON strings or as bare hex, with
// both forms taking their digits from AppendHexByte.
constexpr char kDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t byte) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        // Plain char may be signed, so the range test and the digit look-up use the unsigned
        // value.
        const auto byte = static_cast<std::uint8_t>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    out += c;
                } else {
                    out += "\\u00";
                    AppendHexByte(out, byte);
                }
        }
    }
    return out + "\"";
}

std::string HexCompact(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) AppendHexByte(out, byte);
    return out;
}

std::string HexCompact(std::string_view bytes) {
    return HexCompact(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace server
