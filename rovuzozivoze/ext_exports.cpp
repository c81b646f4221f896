// SPDX-License-Identifier: MIT
// The second interface's exported functions (rovuzozivoze_ext.h): the one
// exchange core with the caller's limits, its cancel signal and every
// address of the host. Each entry catches everything but a cancelled
// thread's forced unwind.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/ext_request.h"
#include "rovuzozivoze/forced_unwind.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/request_machine.h"
#include "rovuzozivoze/socket.h"
#include "rovuzozivoze_ext.h"
#include "rovuzozivoze_version.h"

namespace {

// The default wait, as the classic functions allow each wait.
constexpr std::uint32_t kDefaultWaitMs = static_cast<std::uint32_t>(sim::SIM_REQUEST_TIMEOUT) * 1000u;

// Runs a prepared request to its end on the calling thread.
rvz_status Run(ext::Request request, rvz_outcome* out) {
    rvz_outcome local;
    rvz_outcome& outcome = out != nullptr ? *out : local;
    if (request.refusal != nullptr) {
        ext::DescribeRefusal(request, outcome);
        return RVZ_BAD_ARGUMENT;
    }
    EnsureSocketsStarted();
    RequestMachine machine(std::move(request.frame), request.host, request.settings, false);
    Drive(machine);
    ext::DescribeEnd(request, machine, outcome);
    return outcome.status;
}

rvz_status Unexpected(bool outOfMemory, plat::Clock::time_point start, rvz_outcome* out) noexcept {
    if (out != nullptr) ext::DescribeUnexpected(outOfMemory, start, *out);
    return RVZ_SYSTEM;
}

}  // namespace

extern "C" {

RVZ_API void RVZ_CALL rvz_options_init(rvz_options* options) {
    if (options == nullptr) return;
    *options = rvz_options{};
    // Prepare compares this with its own sizeof, so a struct that skipped this function and holds
    // 0 here is refused.
    options->size = sizeof(rvz_options);
    options->family = RVZ_FAMILY_ANY;
    options->io_timeout_ms = kDefaultWaitMs;
    options->close_pause_ms = CSimSocket::SIM_CLOSE_PAUSE_MS;
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_cancel* RVZ_CALL rvz_cancel_new(void) try {
    rvz_cancel* cancel = new (std::nothrow) rvz_cancel;
    if (cancel == nullptr) return nullptr;
    if (cancel->signal.Open().Failed()) {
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

// A request sees the signal as const and does not clear it, so a triggered handle needs this
// before its next use; otherwise ExchangeOn ends the next request at once.
RVZ_API void RVZ_CALL rvz_cancel_reset(rvz_cancel* cancel) {
    if (cancel != nullptr) cancel->signal.Reset();
}

// Deleting null does nothing.
RVZ_API void RVZ_CALL rvz_cancel_free(rvz_cancel* cancel) { delete cancel; }

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_status RVZ_CALL rvz_remote_request(const rvz_options* options, int selector, const char* text1,
                                               size_t text1_len, const char* text2, size_t text2_len,
                                               const char* text3, size_t text3_len, int byte1, int byte2,
                                               rvz_outcome* out) {
    const plat::Clock::time_point start = plat::Clock::now();
    try {
        return Run(ext::RemoteRequest(options, selector, text1, text1_len, text2, text2_len, text3, text3_len, byte1,
                                      byte2, start),
                   out);
    } ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (const std::bad_alloc&) {
        return Unexpected(true, start, out);
    } catch (...) {
        return Unexpected(false, start, out);
    }
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_status RVZ_CALL rvz_test_send(const rvz_options* options, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                                          rvz_outcome* out) {
    const plat::Clock::time_point start = plat::Clock::now();
    try {
        return Run(ext::TestSend(options, v1, v2, v3, v4, start), out);
    } ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (const std::bad_alloc&) {
        return Unexpected(true, start, out);
    } catch (...) {
        return Unexpected(false, start, out);
    }
}

// Returns string literals, so the caller frees nothing. A number outside the list falls past the
// switch to "unknown".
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

RVZ_API const char* RVZ_CALL rvz_error_name(int system_error) { return plat::ErrorName(system_error); }

RVZ_API rvz_status RVZ_CALL rvz_service_port(unsigned int* port, int* system_error) {
    EnsureSocketsStarted();  // Windows Sockets answers the look-up
    std::uint16_t found = 0;
    plat::Error why;
    const plat::LookupResult lookup =
        plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &found, &why);
    if (system_error != nullptr) *system_error = why.Is(plat::ErrorKind::System) ? why.code : 0;
    switch (lookup) {
        case plat::LookupResult::Found:
            if (port != nullptr) *port = found;
            return RVZ_ANSWERED;
        case plat::LookupResult::NoEntry: return RVZ_NO_SERVICE;
        case plat::LookupResult::Failed: break;
    }
    return RVZ_SYSTEM;
}

}  // extern "C"
