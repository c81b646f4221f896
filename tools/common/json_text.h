/* SPDX-License-Identifier: MIT */
// The pieces of the tools' JSON output (the service's journal, the client's
// --json): strings and hexadecimal byte strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tools {

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view bytes);

// `bytes` as a JSON string in double quotes: each well-formed UTF-8
// sequence the character it encodes, any other byte the character of the
// same code (U+0080..U+00FF, as Latin-1 reads it). Printable ASCII stands
// as it is, " and \ are escaped, \b \f \n \r \t by name, every other
// character as \uXXXX (a surrogate pair above U+FFFF). The result is plain
// ASCII and any JSON reader takes it.
std::string JsonString(std::string_view bytes);

// JsonString(bytes) when they are well-formed UTF-8, else null: a reader
// never gets a text that the bytes do not spell.
std::string JsonUtf8OrNull(std::string_view bytes);

// {0x00, 0x0a, 0xff} -> "000aff", as Python's bytes.hex() writes it.
std::string HexCompact(std::span<const std::uint8_t> bytes);
std::string HexCompact(std::string_view bytes);

}  // namespace tools
