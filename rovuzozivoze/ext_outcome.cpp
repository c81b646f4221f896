// SPDX-License-Identifier: MIT
#include "rovuzozivoze/ext_outcome.h"

#include <cstdio>
#include <cstring>

#include "rovuzozivoze/socket.h"

namespace ext {

namespace {

rvz_step StepOf(ExchangeStep step) {
    switch (step) {
        case ExchangeStep::Start: return RVZ_STEP_ARGUMENTS;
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

// " (ECONNREFUSED)", the system's words for an error without a name, or the
// resolver's words for its own.
std::string ErrorSuffix(const plat::Error& error) {
    if (error.Is(plat::ErrorKind::Resolver)) return " (" + plat::ResolverErrorText(error.code) + ")";
    if (!error.Is(plat::ErrorKind::System)) return "";
    const char* name = plat::ErrorName(error.code);
    if (*name != '\0') return std::string(" (") + name + ")";
    return " (" + plat::ErrorText(error.code) + ")";
}

// The number a caller may look up: the system's, never one of another
// space (the resolver's own codes, which the message names instead), so an
// unresolved name reads alike on every platform.
int SystemError(const plat::Error& error) { return error.Is(plat::ErrorKind::System) ? error.code : 0; }

// The host as the one line may show it: control characters escaped, so the
// message stays one line without terminal escapes, and a long name cut so
// the reason still fits.
constexpr std::size_t kHostShown = 64;
std::string HostText(const std::string& host) {
    std::string shown;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (shown.size() >= kHostShown) {
            shown += "...";
            break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else if (c == '\\') {
            shown += "\\\\";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Bytes(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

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
            return record.received.empty()
                       ? std::string("closed by the peer")
                       : "closed by the peer after " + Bytes(record.received.size());
        default: return "failed";
    }
}

// How the last of several failed addresses ended, after the reported one.
std::string LastAttempt(const ExchangeRecord& record) {
    if (record.attempts < 2) return "";
    const ExchangeRecord::Attempt& last = record.last;
    const std::string what = last.step == ExchangeStep::Open ? "no socket" : WhatHappened(last.status, record);
    const std::string more = record.attempts > 2 ? "; " + std::to_string(record.attempts - 2) + " more; then " : "; then ";
    return more + last.endpoint.Text() + ": " + what + ErrorSuffix(last.error);
}

std::string Sentence(const ExchangeRecord& record, const std::vector<std::uint8_t>& frame, const CallFacts& facts,
                     rvz_status status, const std::string& address) {
    const std::string error = ErrorSuffix(record.error);
    switch (record.step) {
        case ExchangeStep::Start: return "cancelled before anything was sent";
        case ExchangeStep::Lookup:
            if (record.status == ExchangeStatus::NoService) {
                return std::string("no \"") + sim::SIM_SERVICE_NAME + "\"/" + sim::SIM_SERVICE_PROTOCOL +
                       " entry in the services database (or give a port)";
            }
            return "the services database could not be read" + error;
        case ExchangeStep::Resolve:
            if (record.status == ExchangeStatus::Unresolved) {
                return "resolve " + HostText(*facts.host) + ": no address" + FamilyWords(facts.family) + error;
            }
            return "resolve " + HostText(*facts.host) + ": " + WhatHappened(record.status, record) + error;
        case ExchangeStep::Open: return "socket for " + address + ": failed" + error + LastAttempt(record);
        case ExchangeStep::Connect:
            return "connect to " + address + ": " + WhatHappened(record.status, record) + error + LastAttempt(record);
        case ExchangeStep::Send: return "send to " + address + ": " + WhatHappened(record.status, record) + error;
        case ExchangeStep::Receive: {
            std::string what = WhatHappened(record.status, record);
            if (record.status == ExchangeStatus::TimedOut) {
                what = record.received.empty()
                           ? "no reply in time"
                           : "the reply stopped after " + Bytes(record.received.size());
            }
            return "receive from " + address + ": " + what + error;
        }
        case ExchangeStep::Reply:
            return "reply from " + address + ": body length " +
                   std::to_string(record.replySize - static_cast<int>(sim::SIM_HEADER_SIZE)) + ", expected " +
                   std::to_string(sim::SIM_REPLY_BODY);
        case ExchangeStep::Done: break;
    }
    int type = 0;
    int value = 0;
    ReplyOf(frame, type, value);
    if (status == RVZ_BAD_REPLY) {
        return "reply from " + address + ": type " + std::to_string(static_cast<std::uint32_t>(type)) + ", expected " +
               std::to_string(facts.requestType);
    }
    return "answered " + std::to_string(value) + " by " + address;
}

}  // namespace

namespace {

// Writers for the answered outcome, each returning where the text ends (at
// its terminating zero); the buffers are sized for the longest text.
char* Append(char* at, const char* text) {
    while (*text != '\0') *at++ = *text++;
    *at = '\0';
    return at;
}

char* AppendNumber(char* at, long long value) {
    char digits[24];
    int count = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *at++ = '-';
    while (count > 0) *at++ = digits[--count];
    *at = '\0';
    return at;
}

// "127.0.0.1:47001", as Endpoint::Text writes an IPv4 address.
char* WriteIpv4(char* at, const plat::Endpoint& endpoint) {
    for (int i = 0; i < 4; ++i) {
        at = AppendNumber(at, endpoint.bytes[i]);
        *at++ = i < 3 ? '.' : ':';
    }
    return AppendNumber(at, endpoint.port);
}

}  // namespace

void Describe(const ExchangeRecord& record, const std::vector<std::uint8_t>& frame, const CallFacts& facts,
              rvz_outcome& out) {
    rvz_status status = StatusOf(record.status);
    out.step = StepOf(record.step);
    out.value = 0;
    out.reply_type = 0;
    if (record.step == ExchangeStep::Done) {
        int type = 0;
        int value = 0;
        ReplyOf(frame, type, value);
        out.value = value;
        out.reply_type = static_cast<std::uint32_t>(type);
        if (out.reply_type != facts.requestType) {
            status = RVZ_BAD_REPLY;
            out.step = RVZ_STEP_RECEIVE;
        }
    } else if (record.received.size() >= sim::SIM_HEADER_SIZE) {
        out.reply_type = sim::Get32(record.received, sim::SIM_TYPE_AT);
    }
    out.status = status;
    out.system_error = SystemError(record.error);
    out.classic_result = ClassicResultOf(record, frame, facts.requestType);
    if (status == RVZ_ANSWERED && record.endpoint.family == plat::Family::IPv4) {
        // The common case, written straight into place: it costs a call
        // less than any formatting would.
        char* end = WriteIpv4(out.address, record.endpoint);
        char* text = Append(out.message, "answered ");
        text = AppendNumber(text, out.value);
        text = Append(text, " by ");
        std::memcpy(text, out.address, static_cast<std::size_t>(end - out.address) + 1);
        return;
    }
    const std::string address = record.tried ? record.endpoint.Text() : "";
    Copy(out.address, sizeof out.address, address);
    if (status == RVZ_ANSWERED) {
        std::snprintf(out.message, sizeof out.message, "answered %d by %s", static_cast<int>(out.value), out.address);
        return;
    }
    Copy(out.message, sizeof out.message, Sentence(record, frame, facts, status, address));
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
