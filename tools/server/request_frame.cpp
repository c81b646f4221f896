// SPDX-License-Identifier: MIT
#include "server/request_frame.h"

#include "rovuzozivoze/protocol.h"

namespace server {

// Turns a request's bytes into fields in two steps: the header alone decides whether the body can
// be valid, then DecodeRequest walks the whole frame. The order matters, because DecodeRequest
// reads the fixed fields without checking that they are there and relies on CheckHeader for that.
// Both checks return an empty string for success.
FrameHeader ReadHeader(std::span<const std::uint8_t> header) {
    return {sim::Get32(header, sim::SIM_TYPE_AT), sim::Get16(header, sim::SIM_LENGTH_AT)};
}

std::string CheckHeader(const FrameHeader& header) {
    if (header.type == sim::MSG_REMOTE_REQ) {
        if (header.bodyLength < sim::SIM_REMOTE_REQ_BODY) {
            return "remote request with body length " + std::to_string(header.bodyLength) + ", under the " +
                   std::to_string(sim::SIM_REMOTE_REQ_BODY) + " it needs";
        }
        return "";
    }
    if (header.type == sim::MSG_MULTS_TEST) {
        if (header.bodyLength != sim::SIM_MULTS_TEST_BODY) {
            return "test-send with body length " + std::to_string(header.bodyLength) + ", not " +
                   std::to_string(sim::SIM_MULTS_TEST_BODY);
        }
        return "";
    }
    return "unknown frame type " + std::to_string(header.type);
}

std::string DecodeRequest(std::span<const std::uint8_t> frame, Request* out) {
    const FrameHeader header = ReadHeader(frame);
    out->type = header.type;
    std::size_t at = sim::SIM_HEADER_SIZE;
    if (header.type == sim::MSG_MULTS_TEST) {
        for (std::int32_t& value : out->values) {
            // The cast gives the bits their signed meaning: 0xFFFFFFFF becomes -1.
            value = static_cast<std::int32_t>(sim::Get32(frame, at));
            at += 4;
        }
        return "";
    }
    out->selector = static_cast<std::int32_t>(sim::Get32(frame, at));
    at += 4;
    const std::size_t end = frame.size();
    for (std::size_t i = 0; i < out->texts.size(); ++i) {
        // Two bytes for this field's length are there: CheckHeader asked for
        // 12 body bytes, and each field below leaves 2 behind it.
        const std::size_t length = sim::Get16(frame, at);
        // The subtraction below cannot wrap, as `at` never passes `end`. With a 12-byte body the
        // frame has 18 bytes and `at` is 12 here for the first text: a length of 5 needs 7 bytes
        // where 6 are left, and is refused.
        at += 2;
        // The field, then at least the next length (or the two bytes).
        if (end - at < length + 2) {
            // Fields decoded before this point stay in `out`, so its contents count only on
            // success.
            return "text field " + std::to_string(i + 1) + " (length " + std::to_string(length) +
                   ") runs past the body";
        }
        out->texts[i].assign(frame.begin() + static_cast<std::ptrdiff_t>(at),
                             frame.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    // The loop leaves at least the two final bytes, so a difference here can only be a surplus.
    if (end - at != 2) {
        return std::to_string(end - at - 2) + " bytes left over after the fields (body length " +
               std::to_string(header.bodyLength) + ")";
    }
    out->byte1 = frame[at];
    out->byte2 = frame[at + 1];
    return "";
}

}  // namespace server
