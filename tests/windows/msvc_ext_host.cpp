// SPDX-License-Identifier: MIT
// A host of the second interface as Microsoft's C++ compiler builds it:
// Microsoft's ABI, no C run-time, only the public header,
// rovuzozivoze-ext.lib and kernel32 (tests/windows/build-msvc-host builds it
// with clang and lld-link). On 32-bit it is compiled with __stdcall as the
// default convention (/Gz), so only the header's stated __cdecl makes its
// calls right; the structures cross the interface as this compiler lays
// them out. Prints, one line each (as ext_probe's "host" does):
//   rvz_version()
//   rvz_options_init's fields: size, 1 if host is NULL, port, family,
//     timeout_ms, connect_timeout_ms, io_timeout_ms, close_pause_ms, 1 if
//     cancel is NULL
//   then "status step value classic_result system_error address" of:
//   rvz_remote_request(3, "ab", NULL/0, "xyz", 1, 7) to 127.0.0.1 at the services entry's port
//   rvz_test_send(NULL options, 1, 2, 3, -1)
//   rvz_test_send(1, 2, 3, -1) to 127.0.0.1 port 1, where nothing listens
//   the last outcome's message
//   rvz_status_name and rvz_step_name of the last outcome
//   then "multi USER status step system_error" of two test-sends on one
//   event-loop handle: USER 1 at the services entry's port, USER 2 at port 1
#include "rovuzozivoze_ext.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

namespace {

// One output line, built up piece by piece. Numbers are 32-bit: 64-bit
// division would need the run-time's helpers on x86.
class Line {
public:
    // Stated, so that Line() does not zero the buffer (with memset, which
    // is the run-time's).
    Line() {}
    Line& Text(const char* text) {
        while (*text != '\0' && m_used < sizeof m_text - 1) m_text[m_used++] = *text++;
        return *this;
    }
    Line& Number(long value) {
        char digits[16];
        int at = sizeof digits;
        digits[--at] = '\0';
        unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[--at] = '-';
        return Text(digits + at);
    }
    Line& Space() { return Text(" "); }
    ~Line() {
        m_text[m_used++] = '\n';
        unsigned long written = 0;
        WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), m_text, m_used, &written, nullptr);
    }

private:
    char m_text[400];
    unsigned long m_used = 0;
};

void PrintOutcome(rvz_status status, const rvz_outcome& out) {
    Line()
        .Number(status).Space()
        .Number(out.step).Space()
        .Number(out.value).Space()
        .Number(out.classic_result).Space()
        .Number(out.system_error).Space()
        .Text(out.address);
}

}  // namespace

extern "C" void __cdecl HostMain() {
    Line().Text(rvz_version());
    rvz_options options;
    rvz_options_init(&options);
    Line()
        .Number(static_cast<long>(options.size)).Space()
        .Number(options.host == nullptr ? 1 : 0).Space()
        .Number(options.port).Space()
        .Number(options.family).Space()
        .Number(options.timeout_ms).Space()
        .Number(options.connect_timeout_ms).Space()
        .Number(options.io_timeout_ms).Space()
        .Number(options.close_pause_ms).Space()
        .Number(options.cancel == nullptr ? 1 : 0);
    options.host = "127.0.0.1";
    rvz_outcome out;
    PrintOutcome(rvz_remote_request(&options, 3, "ab", 2, nullptr, 0, "xyz", 3, 1, 7, &out), out);
    PrintOutcome(rvz_test_send(nullptr, 1, 2, 3, -1, &out), out);
    options.port = 1;
    PrintOutcome(rvz_test_send(&options, 1, 2, 3, -1, &out), out);
    Line().Text(out.message);
    Line().Text(rvz_status_name(out.status)).Space().Text(rvz_step_name(out.step));
    rvz_multi* handle = rvz_multi_new();
    if (handle == nullptr) ExitProcess(1);
    int users[2] = {1, 2};
    options.port = 0;
    rvz_multi_test_send(handle, &options, 1, 2, 3, -1, &users[0]);
    options.port = 1;
    rvz_multi_test_send(handle, &options, 1, 2, 3, -1, &users[1]);
    // Fields, not whole outcomes: copying a struct would call the run-time's
    // memcpy.
    long statuses[2] = {-1, -1};
    long steps[2] = {-1, -1};
    long errors[2] = {-1, -1};
    while (rvz_multi_running(handle) > 0) {
        rvz_multi_wait(handle, -1);
        void* user = nullptr;
        while (rvz_multi_next(handle, &out, &user) == 1) {
            const int i = *static_cast<int*>(user) - 1;
            statuses[i] = out.status;
            steps[i] = out.step;
            errors[i] = out.system_error;
        }
    }
    rvz_multi_free(handle);
    for (int i = 0; i < 2; ++i) {
        Line().Text("multi ").Number(i + 1).Space().Number(statuses[i]).Space().Number(steps[i]).Space().Number(errors[i]);
    }
    ExitProcess(0);
}
