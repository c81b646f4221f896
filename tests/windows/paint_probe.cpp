// SPDX-License-Identifier: MIT
// A GUI host for the end-to-end suite: a window that counts what it is sent
// while a request runs, as a host calling from its window's thread does.
// While the request runs the window always needs painting (its paint
// handler invalidates it again), a 100 ms timer runs, and a private message is posted to it before
// the call; the request goes to 127.0.0.1 at the services entry's port,
// through the classic ZEPSimRemoteReq or, with "ext", rvz_remote_request
// with the default options.
//
//   paint_probe window-thread [ext]           the window's own thread makes the request
//   paint_probe quitting-window-thread [ext]  the same, after PostQuitMessage(5), as
//                                             a host that sends a last request while
//                                             it closes
//   paint_probe windowless-thread [ext]       a thread without a window makes it
//
// Prints one line each: the request's result (of "ext": the answer, or -1
// unless answered), the milliseconds it took, the
// paint, timer and private messages the window handled during the request,
// 1 if the private message was still queued after it (else 0), the times of
// the paints (milliseconds after the request began, space-separated; "-"
// for none), and how the host's own GetMessage loop then ends: "0 W" when
// GetMessage returned 0 for a quit message with wParam W, "none" when no
// quit message came within 1 s.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "rovuzozivoze.h"
#include "rovuzozivoze_ext.h"

namespace {

constexpr UINT kPrivateMessage = WM_APP + 1;
constexpr int kQuitCode = 5;
constexpr UINT_PTR kCountingTimer = 1;
constexpr UINT_PTR kGiveUpTimer = 2;

int g_paints = 0;
int g_timers = 0;
int g_privates = 0;
bool g_requestRunning = false;  // while set, the window needs painting again after each paint
ULONGLONG g_started = 0;
std::vector<ULONGLONG> g_paintTimes;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            ++g_paints;
            if (g_requestRunning) g_paintTimes.push_back(GetTickCount64() - g_started);
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            if (g_requestRunning) InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_TIMER:
            ++g_timers;
            return 0;
        case kPrivateMessage:
            ++g_privates;
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND CreateCountingWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"rovuzozivoze_paint_probe";
    if (RegisterClassW(&windowClass) == 0) return nullptr;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"paint probe", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

int Request(bool ext) {
    if (!ext) return ZEPSimRemoteReq(1, "", "127.0.0.1", "", "", 0, 0);
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    rvz_outcome out;
    return rvz_remote_request(&options, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, &out) == RVZ_ANSWERED ? out.value
                                                                                                           : -1;
}

// The host's message loop after the request: "0 W" for the quit message's
// GetMessage result and wParam, "none" if the give-up timer came first (a
// timer message is retrieved only when no quit message is pending).
std::string HostLoopEnd(HWND window) {
    SetTimer(window, kGiveUpTimer, 1000, nullptr);
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return "0 " + std::to_string(message.wParam);
        if (got < 0) return "failed";
        if (message.message == WM_TIMER && message.wParam == kGiveUpTimer) return "none";
        DispatchMessageW(&message);
    }
}

std::string PaintTimes() {
    if (g_paintTimes.empty()) return "-";
    std::string text;
    for (ULONGLONG ms : g_paintTimes) text += (text.empty() ? "" : " ") + std::to_string(ms);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 || argc == 3 ? argv[1] : "";
    const std::string api = argc == 3 ? argv[2] : "classic";
    if ((mode != "window-thread" && mode != "quitting-window-thread" && mode != "windowless-thread") ||
        (api != "classic" && api != "ext")) {
        std::fprintf(stderr, "usage: paint_probe window-thread|quitting-window-thread|windowless-thread [ext]\n");
        return 2;
    }
    const bool ext = api == "ext";
    HWND window = CreateCountingWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "paint_probe: cannot create the window (%lu)\n", GetLastError());
        return 1;
    }
    // Whatever the window was owed before the call is handled now.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    InvalidateRect(window, nullptr, FALSE);
    SetTimer(window, kCountingTimer, 100, nullptr);
    PostMessageW(window, kPrivateMessage, 0, 0);
    if (mode == "quitting-window-thread") PostQuitMessage(kQuitCode);
    g_paints = g_timers = g_privates = 0;
    g_requestRunning = true;

    int result = 0;
    g_started = GetTickCount64();
    if (mode == "windowless-thread") {
        std::thread([&result, ext] { result = Request(ext); }).join();
    } else {
        result = Request(ext);
    }
    const ULONGLONG took = GetTickCount64() - g_started;
    g_requestRunning = false;
    KillTimer(window, kCountingTimer);
    const int paints = g_paints;
    const int timers = g_timers;
    const int privates = g_privates;
    const bool privateQueued = PeekMessageW(&message, window, kPrivateMessage, kPrivateMessage, PM_REMOVE) != 0;

    const std::string loopEnd = HostLoopEnd(window);

    std::printf("%d\n%lu\n%d\n%d\n%d\n%d\n%s\n%s\n", result, static_cast<unsigned long>(took), paints, timers,
                privates, privateQueued ? 1 : 0, PaintTimes().c_str(), loopEnd.c_str());
    DestroyWindow(window);
    return 0;
}
