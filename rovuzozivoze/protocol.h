/* SPDX-License-Identifier: MIT */
// The wire protocol in one place: the frame types, the layout and limits
// both ends agree on, the service's name, and the big-endian codec
// (integers written and read byte by byte, never by copying host-order
// memory). The library, the tools, the tests and the fuzz targets all use
// this one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// Frame types; a reply carries the type of the request it answers.
enum FrameType : std::uint32_t { MSG_REMOTE_REQ = 1, MSG_MULTS_TEST = 2 };

// Header: 4-byte type at 0, 2-byte body length at 4, then the body.
inline constexpr std::size_t SIM_TYPE_AT = 0;
inline constexpr std::size_t SIM_LENGTH_AT = 4;
inline constexpr std::size_t SIM_HEADER_SIZE = 6;
// The body length field is 16 bits wide.
inline constexpr std::size_t SIM_MAX_BODY = 65535;
// A remote request's body without its texts: the 4-byte selector, three
// 2-byte text lengths, byte1 and byte2.
inline constexpr std::size_t SIM_REMOTE_REQ_BODY = 12;
// A test-send's body: four 4-byte values.
inline constexpr std::size_t SIM_MULTS_TEST_BODY = 16;
// The one reply shape accepted: the header and a 4-byte value.
inline constexpr std::size_t SIM_REPLY_BODY = 4;
inline constexpr int SIM_REPLY_SIZE = static_cast<int>(SIM_HEADER_SIZE + SIM_REPLY_BODY);

// The services-database entry that gives the service's port.
inline constexpr const char* SIM_SERVICE_NAME = "KAVONDREX";
inline constexpr const char* SIM_SERVICE_PROTOCOL = "tcp";

// The wait limit, in seconds, that the request functions give each wait.
inline constexpr int SIM_REQUEST_TIMEOUT = 300;

inline std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

inline void Put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

inline void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

inline void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.resize(out.size() + 2);
    Put16(out, out.size() - 2, value);
}

inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, value);
}

// The body length announced by a frame's header.
inline std::size_t BodyLength(std::span<const std::uint8_t> header) { return Get16(header, SIM_LENGTH_AT); }

}  // namespace sim
