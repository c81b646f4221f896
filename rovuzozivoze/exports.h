/* SPDX-License-Identifier: MIT */
// Internal side of the exported functions: the socket-layer start-up flag.
// The wait limit they give each exchange is sim::SIM_REQUEST_TIMEOUT
// (rovuzozivoze/protocol.h).
#pragma once

#include <atomic>

// 0 at load; 1 once the first request has started the socket layer.
extern std::atomic<int> g_bSocketsReady;

// Starts the socket layer once per process; safe for concurrent first calls.
void EnsureSocketsStarted();
