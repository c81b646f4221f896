// SPDX-License-Identifier: MIT
#include "rovuzozivoze/ext_outcome.h"

#include <cstdio>
#include <cstring>

#include "rovuzozivoze/socket.h"

namespace ext {

namespace {

// Turns the record of an ended exchange into the public outcome. Describe maps the step and status
// through two switches, corrects them when the reply has the wrong type, derives the classic
// result, and then has Sentence word the failure from the same record. Platform errors are stored
// negated in the record and come out positive. Reply fields are read from the frame only at step
// Done, because before that the frame may still hold the request.
rvz_step StepOf(ExchangeStep step) {
    switch (step) {
        case ExchangeStep::Open: return RVZ_STEP_SOCKET;
        case ExchangeStep::Lookup: return RVZ_STEP_SERVICE;
        case ExchangeStep::Resolve: return RVZ_STEP_RESOLVE;
        case ExchangeStep::Connect: return RVZ_STEP_CONNECT;
        case ExchangeStep::Send: return RVZ_STEP_SEND;
        case ExchangeStep::Receive:
        case ExchangeStep::Reply: return RVZ_STEP_RECEIVE;
        case ExchangeStep::Done: return RVZ_STEP_DONE;
    }
    return RVZ_STEP_DONE;
}

// A value outside the list falls through to RVZ_SYSTEM, so that it is not mistaken for an answer.
rvz_status StatusOf(ExchangeStatus status) {
    switch (status) {
        case ExchangeStatus::Answered: return RVZ_ANSWERED;
        case ExchangeStatus::NoService: return RVZ_NO_SERVICE;
        case ExchangeStatus::Unresolved: return RVZ_UNRESOLVED;
        case ExchangeStatus::Refused: return RVZ_REFUSED;
        case ExchangeStatus::Unreachable: return RVZ_UNREACHABLE;
        case ExchangeStatus::TimedOut: return RVZ_TIMED_OUT;
        case ExchangeStatus::Cancelled: return RVZ_CANCELLED;
        case ExchangeStatus::Closed: return RVZ_CLOSED;
        case ExchangeStatus::BadReply: return RVZ_BAD_REPLY;
        case ExchangeStatus::System: return RVZ_SYSTEM;
    }
    return RVZ_SYSTEM;
}

// Cuts the text to size - 1 characters and ends it with a zero, so a long host name shortens the
// message instead of overrunning the field.
void Copy(char* target, std::size_t size, const std::string& text) {
    std::snprintf(target, size, "%s", text.c_str());
}

// " (ECONNREFUSED)", or the system's words for an error without a name.
std::string ErrorSuffix(int platformError) {
    // Waits that ran out, cancels and early closes carry no platform error, so their sentences end
    // without brackets.
    if (platformError == 0) return "";
    const char* name = plat::ErrorName(platformError);
    if (*name != '\0') return std::string(" (") + name + ")";
    return " (" + plat::ErrorText(platformError) + ")";
}

// Empty for Any, so the sentence reads "no address" alone, or "no address for IPv6" when the
// search was narrowed.
const char* FamilyWords(plat::FamilyFilter family) {
    switch (family) {
        case plat::FamilyFilter::IPv4Only: return " for IPv4";
        case plat::FamilyFilter::IPv6Only: return " for IPv6";
        case plat::FamilyFilter::Any: break;
    }
    return "";
}

std::string WhatHappened(ExchangeStatus status, const ExchangeRecord& record) {
    switch (status) {
        case ExchangeStatus::Refused: return "refused";
        case ExchangeStatus::Unreachable: return "unreachable";
        case ExchangeStatus::TimedOut: return "timed out";
        case ExchangeStatus::Cancelled: return "cancelled";
        case ExchangeStatus::Closed:
            // The count separates a peer that sent nothing from one that stopped midway: 4 bytes
            // received give "closed by the peer after 4 bytes".
            return record.received.empty()
                       ? std::string("closed by the peer")
                       : "closed by the peer after " + std::to_string(record.received.size()) + " bytes";
        default: return "failed";
    }
}

// Takes the public status besides the record, because Describe may have changed it: a reply of the
// wrong type is still Answered in the record.
std::string Sentence(const CSimMessage& message, const CallFacts& facts, rvz_status status, const std::string& address) {
    const ExchangeRecord& record = message.LastExchange();
    const std::string error = ErrorSuffix(record.platformError);
    switch (record.step) {
        case ExchangeStep::Lookup:
            // ExchangeOn files a signal that was already raised under Lookup, which is why this
            // step can say that nothing was sent.
            if (record.status == ExchangeStatus::Cancelled) return "cancelled before anything was sent";
            if (record.status == ExchangeStatus::NoService) {
                return std::string("no \"") + sim::SIM_SERVICE_NAME + "\"/" + sim::SIM_SERVICE_PROTOCOL +
                       " entry in the services database (or give a port)";
            }
            return "the services database could not be read";
        case ExchangeStep::Resolve:
            if (record.status == ExchangeStatus::Unresolved) {
                return "resolve " + facts.host + ": no address" + FamilyWords(facts.family);
            }
            return "resolve " + facts.host + ": " + WhatHappened(record.status, record) + error;
        case ExchangeStep::Open: return "socket for " + address + ": failed" + error;
        case ExchangeStep::Connect: return "connect to " + address + ": " + WhatHappened(record.status, record) + error;
        case ExchangeStep::Send: return "send to " + address + ": " + WhatHappened(record.status, record) + error;
        case ExchangeStep::Receive: {
            std::string what = WhatHappened(record.status, record);
            // Replaces the plain "timed out", so the reader learns whether the peer stayed silent
            // or stopped partway through its reply.
            if (record.status == ExchangeStatus::TimedOut) {
                what = record.received.empty()
                           ? "no reply in time"
                           : "the reply stopped after " + std::to_string(record.received.size()) + " bytes";
            }
            return "receive from " + address + ": " + what + error;
        }
        case ExchangeStep::Reply:
            // replySize counts the whole frame, so the 6 header bytes come off first: a 14-byte
            // frame gives "body length 8, expected 4". The cast keeps the subtraction signed.
            return "reply from " + address + ": body length " +
                   std::to_string(record.replySize - static_cast<int>(sim::SIM_HEADER_SIZE)) + ", expected " +
                   std::to_string(sim::SIM_REPLY_BODY);
        case ExchangeStep::Done: break;
    }
    int type = 0;
    int value = 0;
    message.GetReply(type, value);
    if (status == RVZ_BAD_REPLY) {
        // Printed unsigned, as the type is a 32-bit field: one with the top bit set would
        // otherwise show as negative.
        return "reply from " + address + ": type " + std::to_string(static_cast<std::uint32_t>(type)) + ", expected " +
               std::to_string(facts.requestType);
    }
    return "answered " + std::to_string(value) + " by " + address;
}

}  // namespace

// A test request yields 0 only for a reply of its own type with value 0, so an answer of 5 gives
// -1. A remote request returns the reply's value itself, SIM_NO_SERVICE (8) without a services
// entry, and SIM_FAILED (2) for other failures or a foreign reply type.
int ClassicResult(const CSimMessage& message, std::uint32_t requestType) {
    const ExchangeRecord& record = message.LastExchange();
    int type = 0;
    int value = 0;
    // Guarded by the step because GetReply checks no more than the frame's size, and an unanswered
    // request is long enough to pass for a reply.
    if (record.step == ExchangeStep::Done) message.GetReply(type, value);
    if (requestType == sim::MSG_MULTS_TEST) {
        return record.step == ExchangeStep::Done && type == sim::MSG_MULTS_TEST && value == 0 ? 0 : -1;
    }
    if (record.status == ExchangeStatus::NoService) return CSimMessage::SIM_NO_SERVICE;
    return record.step == ExchangeStep::Done && type == sim::MSG_REMOTE_REQ ? value : CSimMessage::SIM_FAILED;
}

void Describe(const CSimMessage& message, const CallFacts& facts, rvz_outcome& out) {
    const ExchangeRecord& record = message.LastExchange();
    rvz_status status = StatusOf(record.status);
    out.step = StepOf(record.step);
    out.value = 0;
    out.reply_type = 0;
    if (record.step == ExchangeStep::Done) {
        int type = 0;
        int value = 0;
        message.GetReply(type, value);
        out.value = value;
        out.reply_type = static_cast<std::uint32_t>(type);
        // The exchange checks the reply's size but not its type, so an answer to another request
        // is caught here. The value stays in the outcome for diagnosis.
        if (out.reply_type != facts.requestType) {
            status = RVZ_BAD_REPLY;
            out.step = RVZ_STEP_RECEIVE;
        }
    } else if (record.received.size() >= sim::SIM_HEADER_SIZE) {
        // A broken reply still reports its type once the header is complete: 7 bytes received are
        // enough, 4 leave the type at 0.
        out.reply_type = sim::Get32(record.received, sim::SIM_TYPE_AT);
    }
    out.status = status;
    // An unresolved name has no system error; its stand-in code is internal.
    out.system_error = record.status == ExchangeStatus::Unresolved ? 0 : -record.platformError;
    out.classic_result = ClassicResult(message, facts.requestType);
    // Without an address tried the endpoint is just a default, so the field stays empty, as after
    // a failed look-up or resolution.
    const std::string address = record.tried ? record.endpoint.Text() : "";
    Copy(out.address, sizeof out.address, address);
    // Reads out.address, so the copy above has to come first. The words match the end of Sentence,
    // and a change to one belongs in both.
    if (status == RVZ_ANSWERED) {
        // The common case, written straight into place.
        std::snprintf(out.message, sizeof out.message, "answered %d by %s", static_cast<int>(out.value), out.address);
        return;
    }
    Copy(out.message, sizeof out.message, Sentence(message, facts, status, address));
}

// Sets each field except elapsed_ms, because the caller's struct may still hold the outcome of an
// earlier call.
void DescribeBadArgument(const char* why, int classicResult, rvz_outcome& out) {
    out.status = RVZ_BAD_ARGUMENT;
    out.step = RVZ_STEP_ARGUMENTS;
    out.value = 0;
    out.reply_type = 0;
    out.system_error = 0;
    out.classic_result = classicResult;
    out.address[0] = '\0';
    Copy(out.message, sizeof out.message, std::string("bad argument: ") + why);
}

}  // namespace ext
