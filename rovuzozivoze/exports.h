// Internal side of the exported functions: the socket-layer start-up flag.
#pragma once

#include <atomic>

// The wait limit, in seconds, that the request functions give each wait.
inline constexpr int SIM_REQUEST_TIMEOUT = 300;

// 0 at load; 1 once the first request has started the socket layer.
extern std::atomic<int> g_bSocketsReady;

// Starts the socket layer once per process; safe for concurrent first calls.
void EnsureSocketsStarted();
