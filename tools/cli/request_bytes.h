/* SPDX-License-Identifier: MIT */
// The bytes of a request frame as the wire format lays them out, for
// diagnose to show what it sends (the library builds its own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// A remote request: selector, the three texts (each with its 2-byte
// length), the low 8 bits of byte1 and byte2. Texts too long for one frame
// give a header whose length field is cut to 16 bits; the library refuses
// them before sending.
std::vector<std::uint8_t> RemoteRequestBytes(int selector, const std::string& text1, const std::string& text2,
                                             const std::string& text3, int byte1, int byte2);
// A test-send of four values.
std::vector<std::uint8_t> TestSendBytes(const int (&values)[4]);

}  // namespace cli
