// SPDX-License-Identifier: MIT
// A GUI host for the end-to-end suite: a window that counts what it is sent
// while a request runs, as a host calling from its window's thread does.
// While the request runs the window always needs painting (its paint
// handler invalidates it again), a 100 ms timer runs, and a private message is posted to it before
// the call; the request goes to 127.0.0.1 at the services entry's port.
//
//   paint_probe window-thread      the window's own thread makes the request
//   paint_probe windowless-thread  a thread without a window makes it
//
// Prints one line each: the request's result, the milliseconds it took, the
// paint, timer and private messages the window handled during the request,
// and 1 if the private message was still queued after it (else 0).
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "rovuzozivoze.h"

namespace {

constexpr UINT kPrivateMessage = WM_APP + 1;

int g_paints = 0;
int g_timers = 0;
int g_privates = 0;
bool g_requestRunning = false;  // while set, the window needs painting again after each paint

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            ++g_paints;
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

int Request() { return ZEPSimRemoteReq(1, "", "127.0.0.1", "", "", 0, 0); }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "window-thread" && mode != "windowless-thread") {
        std::fprintf(stderr, "usage: paint_probe window-thread|windowless-thread\n");
        return 2;
    }
    HWND window = CreateCountingWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "paint_probe: cannot create the window (%lu)\n", GetLastError());
        return 1;
    }
    // Whatever the window was owed before the call is handled now.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    InvalidateRect(window, nullptr, FALSE);
    SetTimer(window, 1, 100, nullptr);
    PostMessageW(window, kPrivateMessage, 0, 0);
    g_paints = g_timers = g_privates = 0;
    g_requestRunning = true;

    int result = 0;
    const ULONGLONG started = GetTickCount64();
    if (mode == "window-thread") {
        result = Request();
    } else {
        std::thread([&result] { result = Request(); }).join();
    }
    const ULONGLONG took = GetTickCount64() - started;
    g_requestRunning = false;
    const int paints = g_paints;
    const int timers = g_timers;
    const int privates = g_privates;
    const bool privateQueued = PeekMessageW(&message, window, kPrivateMessage, kPrivateMessage, PM_REMOVE) != 0;

    std::printf("%d\n%lu\n%d\n%d\n%d\n%d\n", result, static_cast<unsigned long>(took), paints, timers, privates,
                privateQueued ? 1 : 0);
    DestroyWindow(window);
    return 0;
}
