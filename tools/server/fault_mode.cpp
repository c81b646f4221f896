// SPDX-License-Identifier: MIT
#include "server/fault_mode.h"

#include <iterator>

#include "common/hex_text.h"
#include "common/number_text.h"
#include "rovuzozivoze/protocol.h"

namespace server {

namespace {

// Translates the text of a fault mode into a Fault and back, and turns a Fault with a reply value
// into a plan: the bytes, the gap between them and how the connection ends. One table serves
// parsing and naming, while the slow mode is handled apart because it carries a number. Planning
// does no sending itself; it only describes what the connection code then carries out.
struct NamedFault {
    const char* name;
    FaultKind kind;
};

// A mode left out of this table is unknown to ParseFault and comes out of FaultName as "none". The
// help text and the switch in PlanReply list the modes separately and must be kept in step.
const NamedFault kNames[] = {
    {"silent", FaultKind::Silent},       {"close", FaultKind::Close},
    {"header-only", FaultKind::HeaderOnly}, {"reset", FaultKind::Reset},
    {"split", FaultKind::Split},         {"zero-body", FaultKind::ZeroBody},
    {"long-body", FaultKind::LongBody},  {"trailing", FaultKind::Trailing},
};

// Used for reading and for writing, so what FaultName prints, such as "slow:250", can be parsed
// again.
constexpr std::string_view kSlowPrefix = "slow:";
// The long-body mode's body: the reply's value and two bytes more.
constexpr std::uint16_t kLongBody = sim::SIM_REPLY_BODY + 2;
constexpr int kMaxSlowMs = 600000;

}  // namespace

std::string FaultModesHelp() {
    // Sizes and gaps are put in from the constants, so the help follows when one of them changes.
    const std::string headerSize = std::to_string(sim::SIM_HEADER_SIZE);
    return "  silent       read the request, never reply, keep the connection open\n"
           "  close        read the request, close without a reply\n"
           "  header-only  send the reply's " + headerSize + "-byte header, then close\n"
           "  reset        read the request, then reset the connection\n"
           "  split        send the reply in 1-byte pieces, " + std::to_string(kSplitGapMs) + " ms apart\n"
           "  zero-body    send a header announcing body length 0, then close\n"
           "  long-body    send a reply with body length " + std::to_string(kLongBody) + " (" +
           std::to_string(sim::SIM_HEADER_SIZE + kLongBody) + " bytes)\n"
           "  trailing     send the reply, then " + std::to_string(std::size(kTrailingBytes)) + " extra bytes (" +
           tools::HexBytes(kTrailingBytes) + ")\n"
           "  slow:MS      send the reply bytes MS milliseconds apart\n";
}

// Names must match exactly, case included. "none" is not in the table, so it is refused like any
// unknown mode. The output stays untouched on failure.
std::string ParseFault(std::string_view text, Fault* out) {
    for (const NamedFault& named : kNames) {
        if (text == named.name) {
            *out = Fault{named.kind, 0};
            return "";
        }
    }
    if (text.starts_with(kSlowPrefix)) {
        int ms = 0;
        // The lowest value is 1 because a gap of 0 means sending everything at once. A bare
        // "slow:" leaves empty text, which is reported as not a number.
        std::string error = tools::ParseIntArgument("--fault slow:MS", text.substr(kSlowPrefix.size()), 1, kMaxSlowMs, &ms);
        if (error.empty()) *out = Fault{FaultKind::Slow, ms};
        return error;
    }
    return "--fault: unknown mode '" + std::string(text) + "'";
}

std::string FaultName(const Fault& fault) {
    if (fault.kind == FaultKind::Slow) return std::string(kSlowPrefix) + std::to_string(fault.pauseMs);
    for (const NamedFault& named : kNames) {
        if (named.kind == fault.kind) return named.name;
    }
    return "none";
}

// Cases that do not set the end or the gap keep the defaults of ReplyPlan.
ReplyPlan PlanReply(std::uint32_t type, std::int32_t value, const Fault& fault) {
    ReplyPlan plan;
    // Takes the length as an argument so that a header can announce something other than the body
    // that follows.
    auto header = [&](std::uint16_t bodyLength) {
        sim::Append32(plan.bytes, type);
        sim::Append16(plan.bytes, bodyLength);
    };
    auto reply = [&] {
        header(sim::SIM_REPLY_BODY);
        sim::Append32(plan.bytes, static_cast<std::uint32_t>(value));
    };
    switch (fault.kind) {
        case FaultKind::None:
            reply();
            break;
        case FaultKind::Silent:
            plan.end = ReplyEnd::Hold;
            break;
        case FaultKind::Close:
            break;
        case FaultKind::HeaderOnly:
            // Announces a full body that never comes, so the client sees the stream end in the
            // middle of a frame.
            header(sim::SIM_REPLY_BODY);
            break;
        case FaultKind::Reset:
            plan.end = ReplyEnd::Reset;
            break;
        case FaultKind::Split:
            reply();
            plan.gapMs = kSplitGapMs;
            break;
        case FaultKind::ZeroBody:
            // Unlike header-only, this frame is complete as announced; it just has no room for a
            // value.
            header(0);
            break;
        case FaultKind::LongBody:
            header(kLongBody);
            sim::Append32(plan.bytes, static_cast<std::uint32_t>(value));
            // These two bytes are counted in the announced length, so they belong to the frame.
            sim::Append16(plan.bytes, 0);
            break;
        case FaultKind::Trailing:
            reply();
            // Here the header keeps the normal length, so the extra bytes lie beyond the end of
            // the frame.
            plan.bytes.insert(plan.bytes.end(), std::begin(kTrailingBytes), std::end(kTrailingBytes));
            break;
        case FaultKind::Slow:
            reply();
            // Same path as split, with the gap the user chose.
            plan.gapMs = fault.pauseMs;
            break;
    }
    return plan;
}

}  // namespace server
