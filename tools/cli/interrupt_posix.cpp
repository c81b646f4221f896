// SPDX-License-Identifier: MIT
// Ctrl-C on POSIX: a SIGINT handler that triggers the cancel token.
#include <csignal>

#include <atomic>

#include "cli/interrupt.h"

namespace cli {

namespace {

std::atomic<rvz_cancel*> g_token{nullptr};
static_assert(std::atomic<rvz_cancel*>::is_always_lock_free, "read in a signal handler");

// rvz_cancel_trigger is async-signal-safe; it keeps errno.
extern "C" void OnInterrupt(int) { rvz_cancel_trigger(g_token.load()); }

}  // namespace

bool CancelOnInterrupt(rvz_cancel* token) {
    g_token.store(token);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The waits of the library and of the notices resume by themselves.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace cli
