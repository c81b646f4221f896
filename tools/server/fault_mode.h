/* SPDX-License-Identifier: MIT */
// The service's deliberate misbehaviour (--fault MODE) and the reply each
// mode turns a well-formed answer into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

enum class FaultKind { None, Silent, Close, HeaderOnly, Reset, Split, ZeroBody, LongBody, Trailing, Slow };

struct Fault {
    FaultKind kind = FaultKind::None;
    int pauseMs = 0;  // Slow: the gap between reply bytes
};

// The gap between the 1-byte pieces of the split mode.
inline constexpr int kSplitGapMs = 50;
// The bytes the trailing mode sends after a good reply.
inline constexpr std::uint8_t kTrailingBytes[] = {0xDE, 0xAD, 0xBE, 0xEF};

// "silent", "close", "header-only", "reset", "split", "zero-body",
// "long-body", "trailing", "slow:MS". "" on success, else the reason.
std::string ParseFault(std::string_view text, Fault* out);
std::string FaultName(const Fault& fault);
// The list of modes for the usage text, one line each.
std::string FaultModesHelp();

enum class ReplyEnd {
    Close,  // shut the connection down in order
    Reset,  // abort it: the client sees a reset
    Hold,   // keep it open until the client closes it
};

struct ReplyPlan {
    std::vector<std::uint8_t> bytes;
    int gapMs = 0;  // above 0: send one byte at a time, this far apart
    ReplyEnd end = ReplyEnd::Close;
};

// What to send for a request of `type` whose answer is `value`.
ReplyPlan PlanReply(std::uint32_t type, std::int32_t value, const Fault& fault);

}  // namespace server
