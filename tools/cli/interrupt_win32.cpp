// SPDX-License-Identifier: MIT
// Ctrl-C on Windows: a console control handler that triggers the cancel
// token. Windows runs it on a thread of its own; the token may be triggered
// from any thread.
#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace cli {

namespace {

std::atomic<rvz_cancel*> g_token{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the default: end the process
    rvz_cancel_trigger(g_token.load());
    return TRUE;
}

}  // namespace

bool CancelOnInterrupt(rvz_cancel* token) {
    g_token.store(token);
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace cli
