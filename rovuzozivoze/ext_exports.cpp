// SPDX-License-Identifier: MIT
// The second interface's exported functions (rovuzozivoze_ext.h): the one
// exchange core with the caller's limits, its cancel signal and every
// address of the host. Each entry catches everything but a cancelled
// thread's forced unwind.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "rovuzozivoze/ext_outcome.h"
#include "rovuzozivoze/forced_unwind.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/socket.h"
#include "rovuzozivoze_ext.h"
#include "rovuzozivoze_version.h"

struct rvz_cancel {
    plat::CancelSignal signal;
};

namespace {

using Clock = plat::Clock;

// The default wait, as the classic functions allow each wait.
constexpr std::uint32_t kDefaultWaitMs = static_cast<std::uint32_t>(sim::SIM_REQUEST_TIMEOUT) * 1000u;

// The options as the exchange takes them, or the reason they are refused.
struct Prepared {
    const char* refusal = nullptr;
    ExchangeSettings settings;
};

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
    settings.classic = false;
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

// Once per process, safe for concurrent first calls (Windows Sockets counts
// its start-ups; POSIX needs none).
void StartSocketsOnce() {
    static std::once_flag once;
    std::call_once(once, plat::StartSockets);
}

// Carries a built message through the exchange and fills `out`.
rvz_status Run(CSimMessage& message, const ExchangeSettings& settings, std::uint32_t requestType,
               Clock::time_point start, rvz_outcome* out) {
    StartSocketsOnce();
    message.Exchange(settings);
    rvz_outcome local;
    rvz_outcome& outcome = out != nullptr ? *out : local;
    ext::CallFacts facts;
    facts.requestType = requestType;
    facts.host = message.Host();
    facts.family = settings.family;
    ext::Describe(message, facts, outcome);
    outcome.elapsed_ms = ElapsedMs(start);
    return outcome.status;
}

rvz_status Refuse(const char* why, int classicResult, Clock::time_point start, rvz_outcome* out) {
    if (out != nullptr) {
        ext::DescribeBadArgument(why, classicResult, *out);
        out->elapsed_ms = ElapsedMs(start);
    }
    return RVZ_BAD_ARGUMENT;
}

rvz_status Unexpected(bool outOfMemory, Clock::time_point start, rvz_outcome* out) noexcept {
    if (out != nullptr) {
        *out = rvz_outcome{};
        out->status = RVZ_SYSTEM;
        out->step = RVZ_STEP_ARGUMENTS;
        out->classic_result = -1;
        out->elapsed_ms = ElapsedMs(start);
        std::snprintf(out->message, sizeof out->message, "%s",
                      outOfMemory ? "out of memory" : "unexpected failure inside the library");
    }
    return RVZ_SYSTEM;
}

}  // namespace

extern "C" {

RVZ_API void RVZ_CALL rvz_options_init(rvz_options* options) {
    if (options == nullptr) return;
    *options = rvz_options{};
    options->size = sizeof(rvz_options);
    options->family = RVZ_FAMILY_ANY;
    options->io_timeout_ms = kDefaultWaitMs;
    options->close_pause_ms = CSimSocket::SIM_CLOSE_PAUSE_MS;
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_cancel* RVZ_CALL rvz_cancel_new(void) try {
    rvz_cancel* cancel = new (std::nothrow) rvz_cancel;
    if (cancel == nullptr) return nullptr;
    if (cancel->signal.Open() != 0) {
        delete cancel;
        return nullptr;
    }
    return cancel;
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return nullptr;
}

RVZ_API void RVZ_CALL rvz_cancel_trigger(rvz_cancel* cancel) {
    if (cancel != nullptr) cancel->signal.Trigger();
}

RVZ_API void RVZ_CALL rvz_cancel_reset(rvz_cancel* cancel) {
    if (cancel != nullptr) cancel->signal.Reset();
}

RVZ_API void RVZ_CALL rvz_cancel_free(rvz_cancel* cancel) { delete cancel; }

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_status RVZ_CALL rvz_remote_request(const rvz_options* options, int selector, const char* text1,
                                               size_t text1_len, const char* text2, size_t text2_len,
                                               const char* text3, size_t text3_len, int byte1, int byte2,
                                               rvz_outcome* out) {
    const Clock::time_point start = Clock::now();
    try {
        if (selector < 1 || selector > 8) return Refuse("selector is outside 1..8", -1, start, out);
        if (byte1 < 0 || byte1 > 255) return Refuse("byte1 is outside 0..255", CSimMessage::SIM_FAILED, start, out);
        if (byte2 < 0 || byte2 > 255) return Refuse("byte2 is outside 0..255", CSimMessage::SIM_FAILED, start, out);
        if ((text1 == nullptr && text1_len > 0) || (text2 == nullptr && text2_len > 0) ||
            (text3 == nullptr && text3_len > 0)) {
            return Refuse("a NULL text has a length other than 0", CSimMessage::SIM_FAILED, start, out);
        }
        const Prepared prepared = Prepare(options, start);
        if (prepared.refusal != nullptr) return Refuse(prepared.refusal, CSimMessage::SIM_FAILED, start, out);
        const auto text = [](const char* bytes, size_t length) {
            return bytes != nullptr ? std::string(bytes, length) : std::string();
        };
        CSimMessage message;
        if (!message.BuildRemoteReq(selector, text(text1, text1_len), Host(options), text(text2, text2_len),
                                    text(text3, text3_len), byte1, byte2)) {
            return Refuse("the texts do not fit one frame (65,523 bytes in all at most)", CSimMessage::SIM_FAILED,
                          start, out);
        }
        return Run(message, prepared.settings, sim::MSG_REMOTE_REQ, start, out);
    } ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (const std::bad_alloc&) {
        return Unexpected(true, start, out);
    } catch (...) {
        return Unexpected(false, start, out);
    }
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_status RVZ_CALL rvz_test_send(const rvz_options* options, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                                          rvz_outcome* out) {
    const Clock::time_point start = Clock::now();
    try {
        const Prepared prepared = Prepare(options, start);
        if (prepared.refusal != nullptr) return Refuse(prepared.refusal, -1, start, out);
        CSimMessage message;
        message.BuildMultsTest(Host(options), v1, v2, v3, v4);
        return Run(message, prepared.settings, sim::MSG_MULTS_TEST, start, out);
    } ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (const std::bad_alloc&) {
        return Unexpected(true, start, out);
    } catch (...) {
        return Unexpected(false, start, out);
    }
}

RVZ_API const char* RVZ_CALL rvz_status_name(rvz_status status) {
    switch (status) {
        case RVZ_ANSWERED: return "answered";
        case RVZ_BAD_ARGUMENT: return "bad argument";
        case RVZ_NO_SERVICE: return "no service";
        case RVZ_UNRESOLVED: return "unresolved";
        case RVZ_REFUSED: return "refused";
        case RVZ_UNREACHABLE: return "unreachable";
        case RVZ_TIMED_OUT: return "timed out";
        case RVZ_CANCELLED: return "cancelled";
        case RVZ_CLOSED: return "closed";
        case RVZ_BAD_REPLY: return "bad reply";
        case RVZ_SYSTEM: return "system";
    }
    return "unknown";
}

RVZ_API const char* RVZ_CALL rvz_step_name(rvz_step step) {
    switch (step) {
        case RVZ_STEP_ARGUMENTS: return "arguments";
        case RVZ_STEP_SERVICE: return "service";
        case RVZ_STEP_RESOLVE: return "resolve";
        case RVZ_STEP_SOCKET: return "socket";
        case RVZ_STEP_CONNECT: return "connect";
        case RVZ_STEP_SEND: return "send";
        case RVZ_STEP_RECEIVE: return "receive";
        case RVZ_STEP_DONE: return "done";
    }
    return "unknown";
}

RVZ_API const char* RVZ_CALL rvz_version(void) { return ROVUZOZIVOZE_VERSION_STRING; }

}  // extern "C"
