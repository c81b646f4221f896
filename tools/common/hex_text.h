/* SPDX-License-Identifier: MIT */
// Bytes as readable hexadecimal text, for logs and reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tools {

// {0x00, 0x0a, 0xff} -> "00 0A FF".
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace tools
