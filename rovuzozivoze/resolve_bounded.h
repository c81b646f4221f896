/* SPDX-License-Identifier: MIT */
// Host resolution that a deadline or a cancel signal can end. The system's
// resolver cannot be interrupted, so a name is resolved by a small pool of
// threads shared by the process (a few look-ups at once, the rest waiting in
// line), and the caller waits for its answer, its limit or its cancel signal,
// whichever comes first. Literals and unbounded calls resolve on the
// caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rovuzozivoze/platform.h"

struct BoundedResolution {
    // None: resolved. Resolver: no address (the resolver's reason); System:
    // the look-up or its wait could not be made; TimedOut; Cancelled.
    plat::Error error;
    std::vector<plat::Endpoint> endpoints;  // with `port`, when resolved
};

// The look-ups the pool runs at once; more wait in line.
inline constexpr int kResolverThreads = 4;

// Every address of `host` that `filter` allows, as plat::ResolveAll, given
// up on at `deadline` or as soon as `cancel` (may be null) is raised.
BoundedResolution ResolveBounded(const std::string& host, plat::FamilyFilter filter, std::uint16_t port,
                                 plat::Clock::time_point deadline, const plat::CancelSignal* cancel);
