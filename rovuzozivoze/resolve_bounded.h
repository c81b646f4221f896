/* SPDX-License-Identifier: MIT */
// Host resolution that a deadline or a cancel signal can end. The system's
// resolver cannot be interrupted, so a name is resolved by a small pool of
// threads shared by the process (a few look-ups at once, the rest waiting in
// line), and the caller watches for its answer beside its limit and its
// cancel signal, whichever comes first.
#pragma once

#include <cstdint>
#include <memory>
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

struct Job;

// One name handed to the pool, for a caller that does not wait for it
// itself: its answer raises a signal whose handle a caller's loop watches.
// Destroying it before its answer withdraws it (nothing is raised later).
class PendingResolution {
public:
    PendingResolution() = default;
    ~PendingResolution();
    PendingResolution(const PendingResolution&) = delete;
    PendingResolution& operator=(const PendingResolution&) = delete;

    // Queues the look-up; the error when it could not be (no descriptor for
    // its signal, no thread to run it).
    plat::Error Start(const std::string& host, plat::FamilyFilter filter, std::uint16_t port);
    // Raised once the answer is in: its handle is readable then (POSIX);
    // where it has none, the caller looks at it in short rounds.
    const plat::CancelSignal& Answer() const { return m_answered; }
    // The answer, once in: true and `out` filled; false before.
    bool Take(BoundedResolution* out);
    // Withdraws a look-up not answered yet.
    void Withdraw();

private:
    plat::CancelSignal m_answered;
    std::shared_ptr<Job> m_job;
};
