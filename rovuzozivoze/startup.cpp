// SPDX-License-Identifier: MIT
// The socket layer's start-up, once per process, for both libraries.
#include <mutex>

#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/platform.h"

// Written once, inside the once below; read only after it (the call_once
// orders the two), so a plain int serves.
int g_bSocketsReady = 0;

void EnsureSocketsStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::StartSockets();  // outcome not examined: a failed start-up shows at the first socket call
        g_bSocketsReady = 1;
    });
}
