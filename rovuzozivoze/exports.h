/* SPDX-License-Identifier: MIT */
// Internal side of the exported functions: the socket-layer start-up flag
// (rovuzozivoze/startup.cpp), shared by both libraries.
// The wait limit they give each exchange is sim::SIM_REQUEST_TIMEOUT
// (rovuzozivoze/protocol.h).
#pragma once

// 0 at load; 1 once the first request has started the socket layer.
extern int g_bSocketsReady;

// Starts the socket layer once per process; safe for concurrent first calls.
void EnsureSocketsStarted();
