/* SPDX-License-Identifier: MIT */
// The one request every benchmark makes, through the library or through the
// hand-written baseline, with the same arguments.
#pragma once

extern "C" {
// Kept out of line so that callgrind can count exactly what each one costs.
int bench_library_request(void);
int bench_baseline_request(void);
int bench_ext_request(void);
}

namespace bench {

enum class Client { Library, Baseline };

inline constexpr Client kClients[] = {Client::Library, Client::Baseline};

const char* Name(Client client);

// One request; true when it returned the peer's answer. `round` picks the
// request's stack offset (see kStackOffsets). A failure is also counted for
// ExitStatus.
bool Request(Client client, int round = 0);
// The same request through the second interface (rovuzozivoze_ext.h).
bool ExtRequest(int round = 0);

// 0 when every request so far got its answer; otherwise says how many did
// not (on stderr) and gives 1: such a run's figures are not to be used.
int ExitStatus();

// Requests run at this many stack offsets, 128 bytes apart, one page in all:
// the C library's string functions take slower paths near page ends, and the
// services look-up parses its file in a stack buffer, so its cost depends on
// where that buffer lies. Cycling through the offsets gives both clients the
// same mix instead of the luck of one address.
inline constexpr int kStackOffsets = 32;

// One request through each client, so that later ones find the name-service
// modules loaded and the symbols bound. Exits with a message unless both get
// the same, proper answer (the peer hashes the body: equal answers mean equal
// frames).
void WarmUp();

}  // namespace bench
