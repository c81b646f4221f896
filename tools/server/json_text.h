/* SPDX-License-Identifier: MIT */
// The pieces of the journal's JSON: strings and hexadecimal byte strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace server {

// `bytes` as a JSON string in double quotes, each byte the character of the
// same code (U+0000..U+00FF, as Latin-1 reads it): printable ASCII as it
// stands, " and \ escaped, \b \f \n \r \t by name, every other byte as
// \u00XX. The result is plain ASCII and any JSON reader takes it.
std::string JsonString(std::string_view bytes);

// {0x00, 0x0a, 0xff} -> "000aff", as Python's bytes.hex() writes it.
std::string HexCompact(std::span<const std::uint8_t> bytes);
std::string HexCompact(std::string_view bytes);

}  // namespace server
