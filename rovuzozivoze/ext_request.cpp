// SPDX-License-Identifier: MIT
#include "rovuzozivoze/ext_request.h"

#include <chrono>
#include <cstdio>

#include "rovuzozivoze/ext_outcome.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/request_machine.h"

namespace ext {

namespace {

using Clock = plat::Clock;

struct Prepared {
    const char* refusal = nullptr;
    ExchangeSettings settings;
};

// The options as the exchange takes them, or the reason they are refused.
Prepared Prepare(const rvz_options* given, Clock::time_point start) {
    rvz_options options;
    rvz_options_init(&options);
    Prepared prepared;
    if (given != nullptr) {
        // A struct from a newer header may be larger; one without its size
        // set (not from rvz_options_init) is refused rather than guessed at.
        if (given->size < sizeof(rvz_options)) {
            prepared.refusal = "options.size is not set: fill the options with rvz_options_init";
            return prepared;
        }
        options = *given;
    }
    if (options.port > 65535) {
        prepared.refusal = "options.port is outside 0..65535";
        return prepared;
    }
    ExchangeSettings& settings = prepared.settings;
    switch (options.family) {
        case RVZ_FAMILY_ANY: settings.family = plat::FamilyFilter::Any; break;
        case RVZ_FAMILY_IPV4: settings.family = plat::FamilyFilter::IPv4Only; break;
        case RVZ_FAMILY_IPV6: settings.family = plat::FamilyFilter::IPv6Only; break;
        default: prepared.refusal = "options.family is not RVZ_FAMILY_ANY, RVZ_FAMILY_IPV4 or RVZ_FAMILY_IPV6"; return prepared;
    }
    settings.port = static_cast<std::uint16_t>(options.port);
    settings.deadline = options.timeout_ms > 0 ? plat::DeadlineAfterMs(options.timeout_ms, start) : Clock::time_point::max();
    settings.connectLimit = std::chrono::milliseconds(options.connect_timeout_ms > 0 ? static_cast<long long>(options.connect_timeout_ms) : -1);
    settings.waitLimit = std::chrono::milliseconds(options.io_timeout_ms > 0 ? static_cast<long long>(options.io_timeout_ms) : -1);
    settings.closePauseMs = static_cast<int>(options.close_pause_ms > 0x7fffffffu ? 0x7fffffffu : options.close_pause_ms);
    settings.cancel = options.cancel != nullptr ? &options.cancel->signal : nullptr;
    return prepared;
}

std::string Host(const rvz_options* options) {
    return options != nullptr && options->host != nullptr ? std::string(options->host) : std::string();
}

std::uint32_t ElapsedMs(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return ms < 0 ? 0u : ms > 0xffffffffLL ? 0xffffffffu : static_cast<std::uint32_t>(ms);
}

// Whether three texts fit one frame, summed so that no length, however
// absurd, can wrap the sum; checked before a byte of them is read.
bool TextsFit(size_t length1, size_t length2, size_t length3) {
    size_t room = sim::SIM_MAX_BODY - sim::SIM_REMOTE_REQ_BODY;
    for (const size_t length : {length1, length2, length3}) {
        if (length > room) return false;
        room -= length;
    }
    return true;
}

Request Refused(const char* why, int classicResult, Clock::time_point start) {
    Request request;
    request.refusal = why;
    request.classicResult = classicResult;
    request.start = start;
    return request;
}

}  // namespace

Request RemoteRequest(const rvz_options* options, int selector, const char* text1, size_t text1_len,
                      const char* text2, size_t text2_len, const char* text3, size_t text3_len, int byte1,
                      int byte2, Clock::time_point start) {
    constexpr int kFailed = CSimMessage::SIM_FAILED;
    if (selector < 1 || selector > 8) return Refused("selector is outside 1..8", -1, start);
    if (byte1 < 0 || byte1 > 255) return Refused("byte1 is outside 0..255", kFailed, start);
    if (byte2 < 0 || byte2 > 255) return Refused("byte2 is outside 0..255", kFailed, start);
    if ((text1 == nullptr && text1_len > 0) || (text2 == nullptr && text2_len > 0) ||
        (text3 == nullptr && text3_len > 0)) {
        return Refused("a NULL text has a length other than 0", kFailed, start);
    }
    if (!TextsFit(text1_len, text2_len, text3_len)) {
        return Refused("the texts do not fit one frame (65,523 bytes in all at most)", kFailed, start);
    }
    Prepared prepared = Prepare(options, start);
    if (prepared.refusal != nullptr) return Refused(prepared.refusal, kFailed, start);
    const auto text = [](const char* bytes, size_t length) {
        return bytes != nullptr ? std::string(bytes, length) : std::string();
    };
    CSimMessage message;
    Request request;
    request.host = Host(options);
    message.BuildRemoteReq(selector, text(text1, text1_len), request.host, text(text2, text2_len),
                           text(text3, text3_len), byte1, byte2);
    request.frame = std::move(message.Frame());
    request.settings = prepared.settings;
    request.requestType = sim::MSG_REMOTE_REQ;
    request.start = start;
    return request;
}

Request TestSend(const rvz_options* options, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::int32_t v4,
                 Clock::time_point start) {
    Prepared prepared = Prepare(options, start);
    if (prepared.refusal != nullptr) return Refused(prepared.refusal, -1, start);
    CSimMessage message;
    Request request;
    request.host = Host(options);
    message.BuildMultsTest(request.host, v1, v2, v3, v4);
    request.frame = std::move(message.Frame());
    request.settings = prepared.settings;
    request.requestType = sim::MSG_MULTS_TEST;
    request.start = start;
    return request;
}

void DescribeRefusal(const Request& request, rvz_outcome& out) {
    DescribeBadArgument(request.refusal, request.classicResult, out);
    out.elapsed_ms = ElapsedMs(request.start);
}

void DescribeEnd(const Request& request, const RequestMachine& machine, rvz_outcome& out) {
    CallFacts facts;
    facts.requestType = request.requestType;
    facts.host = &machine.Host();
    facts.family = request.settings.family;
    Describe(machine.Record(), machine.Frame(), facts, out);
    out.elapsed_ms = ElapsedMs(request.start);
}

void DescribeUnexpected(bool outOfMemory, Clock::time_point start, rvz_outcome& out) noexcept {
    out = rvz_outcome{};
    out.status = RVZ_SYSTEM;
    out.step = RVZ_STEP_ARGUMENTS;
    out.classic_result = -1;
    out.elapsed_ms = ElapsedMs(start);
    std::snprintf(out.message, sizeof out.message, "%s", outOfMemory ? "out of memory" : "unexpected failure inside the library");
}

}  // namespace ext
