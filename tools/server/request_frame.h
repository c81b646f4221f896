/* SPDX-License-Identifier: MIT */
// Request frames as the service reads them: the header is checked before
// the body is read, then the whole frame is decoded into its fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace server {

struct FrameHeader {
    std::uint32_t type = 0;
    std::uint16_t bodyLength = 0;
};

FrameHeader ReadHeader(std::span<const std::uint8_t> header);  // the 6 header bytes

// "" when a request with this header can be well formed, else the reason
// (unknown type, a test-send body other than 16 bytes, a remote-request body
// under 12 bytes).
std::string CheckHeader(const FrameHeader& header);

struct Request {
    std::uint32_t type = 0;
    // type 1
    std::int32_t selector = 0;
    std::array<std::string, 3> texts;
    std::uint8_t byte1 = 0, byte2 = 0;
    // type 2
    std::array<std::int32_t, 4> values{};
};

// Decodes a complete frame whose header passed CheckHeader. "" on success,
// else the reason (text fields that do not add up to the body length).
std::string DecodeRequest(std::span<const std::uint8_t> frame, Request* out);

}  // namespace server
