/* SPDX-License-Identifier: MIT */
// Byte-array helpers for tests: frames written as hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// "00 0a FF" -> {0x00, 0x0a, 0xff}; white space between bytes is ignored.
Bytes Hex(std::string_view text);
// The reverse, for readable failure messages: "00 0A FF".
std::string ToHex(const Bytes& bytes);
// A frame with the given type, announced body length and body bytes.
Bytes Frame(std::uint32_t type, std::uint16_t bodyLength, const Bytes& body);
// The well-formed 10-byte reply: header with body length 4, then the value.
Bytes Reply(std::uint32_t type, std::int32_t value);
// The big-endian 32-bit value at `at`.
std::int32_t Be32(const Bytes& bytes, std::size_t at);

}  // namespace testing_support
