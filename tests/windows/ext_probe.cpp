// SPDX-License-Identifier: MIT
// A Windows host of the second interface for the end-to-end suite: makes one
// call of rovuzozivoze-ext.dll (public header and librovuzozivoze-ext.dll.a
// only) as its arguments say and prints what came back. The Linux-side
// driver plays the service and judges the output.
//
//   ext_probe call test-send|remote [KEY=VALUE...]
//   ext_probe threads COUNT test-send|remote [KEY=VALUE...]
//   ext_probe host        the calls of msvc_ext_host (see there), as a g++ host
//   ext_probe host multi  and its event-loop calls
//
// Keys of "call" (each optional):
//   host=TEXT|null  port=N  family=any|4|6  timeout=MS  connect=MS  io=MS
//   pause=MS        the rvz_options fields (after rvz_options_init)
//   cancel-after=MS another thread triggers the call's token after MS
//   cancelled       the token is triggered before the call
//   selector=N text1=HEX text2=HEX text3=HEX byte1=N byte2=N
//                   a remote request's arguments (texts as hex digits, so
//                   that zero bytes pass; "null" for a NULL text of length
//                   0; "*COUNT:HH" for COUNT bytes HH, past what a command
//                   line holds)
//   values=A,B,C,D  a test-send's values
//
// "call" prints one value per line: the status (number), its name, the
// step's name, value, reply_type, system_error, classic_result, address,
// elapsed_ms, the milliseconds the call took as this probe measured them,
// the milliseconds from the trigger to the return ("-" without one), the
// process's handles after the call less those before, and the message.
// "threads" makes the call on COUNT threads at once, all with the one token,
// and prints per thread the status's name and the milliseconds from the
// trigger to its return ("-" without one).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rovuzozivoze_ext.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "ext_probe: %s\n", why);
    std::exit(2);
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') Usage("not a number");
    return value;
}

std::optional<std::string> Hex(const std::string& text) {
    if (text == "null") return std::nullopt;
    if (text[0] == '*') {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos || colon + 3 != text.size()) Usage("a repeated text is *COUNT:HH");
        return std::string(static_cast<std::size_t>(Number(text.substr(1, colon - 1))),
                           static_cast<char>(std::strtoul(text.substr(colon + 1).c_str(), nullptr, 16)));
    }
    if (text.size() % 2 != 0) Usage("a text is an even number of hex digits");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

DWORD Handles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

struct Call {
    bool remote = false;
    rvz_options options{};
    std::string host;
    bool hostGiven = false;
    long cancelAfterMs = -1;
    bool cancelled = false;
    int selector = 1;
    std::optional<std::string> texts[3] = {std::string(), std::string(), std::string()};
    int byte1 = 0;
    int byte2 = 0;
    std::int32_t values[4] = {0, 0, 0, 0};
};

void Apply(Call& call, const std::string& arg) {
    const std::size_t equals = arg.find('=');
    const std::string key = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    rvz_options& o = call.options;
    if (key == "host") {
        call.hostGiven = value != "null";
        call.host = value;
    } else if (key == "port") {
        o.port = static_cast<unsigned int>(Number(value));
    } else if (key == "family") {
        o.family = value == "4" ? RVZ_FAMILY_IPV4 : value == "6" ? RVZ_FAMILY_IPV6 : value == "any" ? RVZ_FAMILY_ANY
                                                                                                     : static_cast<int>(Number(value));
    } else if (key == "timeout") {
        o.timeout_ms = static_cast<std::uint32_t>(Number(value));
    } else if (key == "connect") {
        o.connect_timeout_ms = static_cast<std::uint32_t>(Number(value));
    } else if (key == "io") {
        o.io_timeout_ms = static_cast<std::uint32_t>(Number(value));
    } else if (key == "pause") {
        o.close_pause_ms = static_cast<std::uint32_t>(Number(value));
    } else if (key == "cancel-after") {
        call.cancelAfterMs = Number(value);
    } else if (key == "cancelled" && equals == std::string::npos) {
        call.cancelled = true;
    } else if (key == "selector") {
        call.selector = static_cast<int>(Number(value));
    } else if (key == "text1" || key == "text2" || key == "text3") {
        call.texts[key[4] - '1'] = Hex(value);
    } else if (key == "byte1") {
        call.byte1 = static_cast<int>(Number(value));
    } else if (key == "byte2") {
        call.byte2 = static_cast<int>(Number(value));
    } else if (key == "values") {
        if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &call.values[0], &call.values[1], &call.values[2],
                        &call.values[3]) != 4) {
            Usage("values=A,B,C,D");
        }
    } else {
        Usage("unknown key");
    }
}

rvz_status Make(const Call& call, rvz_outcome* out) {
    const rvz_options* options = &call.options;
    if (!call.remote) {
        return rvz_test_send(options, call.values[0], call.values[1], call.values[2], call.values[3], out);
    }
    const auto data = [](const std::optional<std::string>& text) { return text ? text->data() : nullptr; };
    const auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0u; };
    return rvz_remote_request(options, call.selector, data(call.texts[0]), size(call.texts[0]), data(call.texts[1]),
                              size(call.texts[1]), data(call.texts[2]), size(call.texts[2]), call.byte1, call.byte2,
                              out);
}

// Parses "test-send|remote [KEY=VALUE...]" from argv[first] on into `call`,
// with the token the keys ask for (the caller frees it; NULL when none).
void Parse(int first, int argc, char** argv, Call& call) {
    const std::string kind = first < argc ? argv[first] : "";
    if (kind != "test-send" && kind != "remote") Usage("test-send|remote");
    call.remote = kind == "remote";
    rvz_options_init(&call.options);
    for (int i = first + 1; i < argc; ++i) Apply(call, argv[i]);
    if (call.cancelAfterMs >= 0 || call.cancelled) {
        call.options.cancel = rvz_cancel_new();
        if (call.options.cancel == nullptr) Usage("no cancel token");
        if (call.cancelled) rvz_cancel_trigger(call.options.cancel);
    }
    if (call.hostGiven) call.options.host = call.host.c_str();
}

// Triggers `token` from a thread of its own `ms` after it starts, unless the
// calls have returned by then (Done), so a long delay costs nothing.
class Canceller {
public:
    Canceller(rvz_cancel* token, long ms) : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (ms < 0) return;
        m_thread = std::thread([this, token, ms] {
            if (WaitForSingleObject(m_done, static_cast<DWORD>(ms)) != WAIT_TIMEOUT) return;
            m_triggered = Clock::now();
            rvz_cancel_trigger(token);
        });
    }
    ~Canceller() { CloseHandle(m_done); }
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    void Done() {
        SetEvent(m_done);
        if (m_thread.joinable()) m_thread.join();
    }
    // "-" unless the trigger came before `returned`.
    std::string AfterTrigger(Clock::time_point returned) const {
        if (m_triggered == Clock::time_point{} || m_triggered > returned) return "-";
        return std::to_string(MsBetween(m_triggered, returned));
    }

private:
    HANDLE m_done;
    std::thread m_thread;
    Clock::time_point m_triggered{};
};

int RunCall(int argc, char** argv) {
    Call call;
    Parse(2, argc, argv, call);
    rvz_outcome out;
    long handlesLeft = 0;
    std::string afterTrigger;
    Clock::time_point start;
    Clock::time_point returned;
    rvz_status status;
    {
        Canceller canceller(call.options.cancel, call.cancelAfterMs);
        const DWORD handlesBefore = Handles();
        start = Clock::now();
        status = Make(call, &out);
        returned = Clock::now();
        canceller.Done();
        handlesLeft = static_cast<long>(Handles()) - static_cast<long>(handlesBefore);
        afterTrigger = canceller.AfterTrigger(returned);
    }
    rvz_cancel_free(call.options.cancel);

    std::printf("%d\n%s\n%s\n%ld\n%lu\n%d\n%d\n%s\n%lu\n%lld\n%s\n%ld\n%s\n", static_cast<int>(status),
                rvz_status_name(out.status), rvz_step_name(out.step), static_cast<long>(out.value),
                static_cast<unsigned long>(out.reply_type), out.system_error, out.classic_result, out.address,
                static_cast<unsigned long>(out.elapsed_ms), MsBetween(start, returned), afterTrigger.c_str(),
                handlesLeft, out.message);
    return 0;
}

int RunThreads(int argc, char** argv) {
    const long count = Number(argv[2]);
    if (count < 1 || count > 64) Usage("threads COUNT: 1..64");
    Call call;
    Parse(3, argc, argv, call);
    std::vector<rvz_status> statuses(static_cast<std::size_t>(count), RVZ_SYSTEM);
    std::vector<Clock::time_point> returned(static_cast<std::size_t>(count));
    std::vector<std::string> afterTrigger;
    {
        Canceller canceller(call.options.cancel, call.cancelAfterMs);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            threads.emplace_back([&call, &statuses, &returned, i] {
                statuses[i] = Make(call, nullptr);
                returned[i] = Clock::now();
            });
        }
        for (std::thread& thread : threads) thread.join();
        canceller.Done();
        for (const Clock::time_point at : returned) afterTrigger.push_back(canceller.AfterTrigger(at));
    }
    rvz_cancel_free(call.options.cancel);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        std::printf("%s %s\n", rvz_status_name(statuses[i]), afterTrigger[i].c_str());
    }
    return 0;
}

// The calls every host kind makes (msvc_ext_host.cpp), the same lines;
// with `multi`, the event-loop lines msvc_ext_host prints too.
int Host(bool multi) {
    rvz_options options;
    rvz_options_init(&options);
    std::printf("%s\n", rvz_version());
    std::printf("%u %d %u %d %lu %lu %lu %lu %d\n", static_cast<unsigned>(options.size), options.host == nullptr ? 1 : 0,
                options.port, options.family, static_cast<unsigned long>(options.timeout_ms),
                static_cast<unsigned long>(options.connect_timeout_ms), static_cast<unsigned long>(options.io_timeout_ms),
                static_cast<unsigned long>(options.close_pause_ms), options.cancel == nullptr ? 1 : 0);
    options.host = "127.0.0.1";
    rvz_outcome out;
    const auto print = [&out](rvz_status status) {
        std::printf("%d %d %ld %d %d %s\n", static_cast<int>(status), static_cast<int>(out.step),
                    static_cast<long>(out.value), out.classic_result, out.system_error, out.address);
    };
    print(rvz_remote_request(&options, 3, "ab", 2, nullptr, 0, "xyz", 3, 1, 7, &out));
    print(rvz_test_send(nullptr, 1, 2, 3, -1, &out));
    options.port = 1;
    print(rvz_test_send(&options, 1, 2, 3, -1, &out));
    std::printf("%s\n", out.message);
    std::printf("%s %s\n", rvz_status_name(out.status), rvz_step_name(out.step));
    if (multi) {
        // Two test-sends on one event-loop handle, driven by rvz_multi_wait:
        // "multi USER status step system_error" in the order of USER.
        rvz_multi* handle = rvz_multi_new();
        if (handle == nullptr) return 1;
        int users[2] = {1, 2};
        options.port = 0;  // the services entry's
        rvz_multi_test_send(handle, &options, 1, 2, 3, -1, &users[0]);
        options.port = 1;
        rvz_multi_test_send(handle, &options, 1, 2, 3, -1, &users[1]);
        rvz_outcome outcomes[2] = {};
        while (rvz_multi_running(handle) > 0) {
            rvz_multi_wait(handle, -1);
            void* user = nullptr;
            rvz_outcome taken;
            while (rvz_multi_next(handle, &taken, &user) == 1) outcomes[*static_cast<int*>(user) - 1] = taken;
        }
        rvz_multi_free(handle);
        for (int i = 0; i < 2; ++i) {
            std::printf("multi %d %d %d %d\n", i + 1, static_cast<int>(outcomes[i].status),
                        static_cast<int>(outcomes[i].step), outcomes[i].system_error);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "call" && argc >= 3) return RunCall(argc, argv);
    if (command == "threads" && argc >= 4) return RunThreads(argc, argv);
    if (command == "host" && argc == 2) return Host(false);
    if (command == "host" && argc == 3 && std::string(argv[2]) == "multi") return Host(true);
    Usage("ext_probe call|threads COUNT test-send|remote [KEY=VALUE...] | ext_probe host [multi]");
}
