/* SPDX-License-Identifier: MIT */
// Host resolution that a deadline or a cancel signal can end. The system's
// resolver cannot be interrupted, so a name is then resolved on a short-lived
// thread of its own, which finishes in the background when the caller has
// gone; literals and unbounded calls resolve on the caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rovuzozivoze/platform.h"

enum class ResolveEnd { Resolved, NotFound, TimedOut, Cancelled, NoThread };

struct BoundedResolution {
    ResolveEnd end = ResolveEnd::NotFound;
    std::vector<plat::Endpoint> endpoints;  // with `port`, when Resolved
    int platformError = 0;                  // the negated error when NoThread
};

// Every address of `host` that `filter` allows, as plat::ResolveAll, given
// up on at `deadline` or when `cancel` (may be null) is raised; a cancel is
// seen within 10 ms.
BoundedResolution ResolveBounded(const std::string& host, plat::FamilyFilter filter, std::uint16_t port,
                                 plat::Clock::time_point deadline, const plat::CancelSignal* cancel);
