// SPDX-License-Identifier: MIT
#include "common/json_text.h"

namespace tools {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t byte) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

void AppendEscaped(std::string& out, std::uint32_t unit) {
    out += "\\u";
    AppendHexByte(out, static_cast<std::uint8_t>(unit >> 8));
    AppendHexByte(out, static_cast<std::uint8_t>(unit & 0xFF));
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// and the code point it encodes; 0 when none starts there.
std::size_t DecodeUtf8(std::string_view bytes, std::uint32_t* codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint8_t low = 0x80;   // the bounds of the second byte, which rule out
    std::uint8_t high = 0xBF;  // overlong forms, surrogates and too large values
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::uint32_t ignored = 0;
        const std::size_t length = DecodeUtf8(bytes, &ignored);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        std::uint32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, &c);
        if (length == 0) {
            c = static_cast<std::uint8_t>(bytes.front());
            length = 1;
        }
        bytes.remove_prefix(length);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else if (c <= 0xFFFF) {
                    AppendEscaped(out, c);
                } else {
                    const std::uint32_t offset = c - 0x10000;
                    AppendEscaped(out, 0xD800 + (offset >> 10));
                    AppendEscaped(out, 0xDC00 + (offset & 0x3FF));
                }
        }
    }
    return out + "\"";
}

std::string JsonUtf8OrNull(std::string_view bytes) { return IsUtf8(bytes) ? JsonString(bytes) : "null"; }

std::string HexCompact(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) AppendHexByte(out, byte);
    return out;
}

std::string HexCompact(std::string_view bytes) {
    return HexCompact(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tools
