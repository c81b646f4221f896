// SPDX-License-Identifier: MIT
#include "server/request_wording.h"

#include "common/hex_text.h"
#include "rovuzozivoze/protocol.h"

namespace server {

// Words requests and replies for the log. DescribeRequest picks the fields by request type and
// passes each text through QuotedText, so that a client's line breaks or control bytes cannot
// split a log line. DescribeReply works from the plan and the fault, not from what was actually
// sent.
std::string QuotedText(std::string_view text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    out += c;
                } else {
                    // Two digits every time, so byte 0x1B reads \x1B.
                    out += "\\x";
                    out += kDigits[byte >> 4];
                    out += kDigits[byte & 0x0F];
                }
        }
    }
    return out + "\"";
}

std::string DescribeRequest(const Request& request) {
    if (request.type == sim::MSG_MULTS_TEST) {
        std::string out = "type=2 test-send";
        for (std::size_t i = 0; i < request.values.size(); ++i) {
            out += " value" + std::to_string(i + 1) + "=" + std::to_string(request.values[i]);
        }
        return out;
    }
    std::string out = "type=1 remote-req selector=" + std::to_string(request.selector);
    for (std::size_t i = 0; i < request.texts.size(); ++i) {
        out += " text" + std::to_string(i + 1) + "=" + QuotedText(request.texts[i]);
    }
    return out + " byte1=" + std::to_string(request.byte1) + " byte2=" + std::to_string(request.byte2);
}

std::string DescribeReply(const ReplyPlan& plan, const Fault& fault) {
    std::string out = plan.bytes.empty() ? "reply=none" : "reply=[" + tools::HexBytes(plan.bytes) + "]";
    // Without a fault the line ends with the reply, and how the connection ends goes unsaid.
    if (fault.kind == FaultKind::None) return out;
    out += " fault=" + FaultName(fault);
    switch (plan.end) {
        // An orderly close is worth a word only when no reply came before it; after some bytes it
        // is left out.
        case ReplyEnd::Close: return out + (plan.bytes.empty() ? ", closing" : "");
        case ReplyEnd::Reset: return out + ", resetting the connection";
        case ReplyEnd::Hold: return out + ", holding the connection until the client closes it";
    }
    // Reached only if `end` holds none of the named values.
    return out;
}

std::string HexPrefix(std::span<const std::uint8_t> bytes, std::size_t limit) {
    // Exactly `limit` bytes still count as the whole: with a limit of 4, four bytes print plainly
    // and five print four and the dots.
    if (bytes.size() <= limit) return tools::HexBytes(bytes);
    return tools::HexBytes(bytes.first(limit)) + " ...";
}

}  // namespace server
