// SPDX-License-Identifier: MIT
#include "rovuzozivoze/resolve_bounded.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Shared by the caller and the resolving thread; whichever leaves last frees it.
struct Pending {
    // Guards finished, rc and endpoints. The resolving thread sets all three under one hold, so a
    // caller that sees finished also sees the matching result.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    std::vector<plat::Endpoint> endpoints;
};

// How often a waiting caller looks at the cancel signal.
constexpr auto kCancelCheck = std::chrono::milliseconds(10);

// Runs the resolver on the calling thread, so neither a deadline nor a signal can end it. Any
// nonzero code becomes NotFound.
BoundedResolution Direct(const std::string& host, plat::FamilyFilter filter, std::uint16_t port) {
    BoundedResolution result;
    result.end = plat::ResolveAll(host, filter, port, &result.endpoints) == 0 ? ResolveEnd::Resolved
                                                                              : ResolveEnd::NotFound;
    return result;
}

}  // namespace

BoundedResolution ResolveBounded(const std::string& host, plat::FamilyFilter filter, std::uint16_t port,
                                 plat::Clock::time_point deadline, const plat::CancelSignal* cancel) {
    if (cancel != nullptr && cancel->Triggered()) return {ResolveEnd::Cancelled, {}, 0};
    const bool bounded = deadline != plat::Clock::time_point::max() || cancel != nullptr;
    if (!bounded || plat::IsAddressLiteral(host)) return Direct(host, filter, port);

    auto pending = std::make_shared<Pending>();
    // The detached thread can outlive this call, so the module holding its code must stay loaded.
    // Hence the pin comes before the start.
    plat::PinModule();
    try {
        // Everything is captured by value: after a timeout or cancel the caller's string may be
        // gone while the thread still reads it.
        std::thread([pending, host, filter, port] {
            std::vector<plat::Endpoint> endpoints;
            // Resolved into a local without the lock, because a waiting caller needs that lock to
            // wake and look at its deadline.
            const int rc = plat::ResolveAll(host, filter, port, &endpoints);
            const std::lock_guard<std::mutex> hold(pending->lock);
            pending->rc = rc;
            pending->endpoints = std::move(endpoints);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return {ResolveEnd::NoThread, {}, -e.code().value()};
    }
    std::unique_lock<std::mutex> hold(pending->lock);
    for (;;) {
        // Tested before waiting, since the thread may have notified already, and before the
        // limits, so a finished result wins over a deadline that has just passed.
        if (pending->finished) {
            BoundedResolution result;
            result.end = pending->rc == 0 ? ResolveEnd::Resolved : ResolveEnd::NotFound;
            result.endpoints = std::move(pending->endpoints);
            return result;
        }
        if (cancel != nullptr && cancel->Triggered()) return {ResolveEnd::Cancelled, {}, 0};
        const plat::Clock::time_point now = plat::Clock::now();
        if (now >= deadline) return {ResolveEnd::TimedOut, {}, 0};
        // With a signal and 25 ms left, the wakes come after about 10, 20 and 25 ms.
        const plat::Clock::time_point wake = cancel != nullptr ? plat::Earlier(deadline, now + kCancelCheck) : deadline;
        pending->done.wait_until(hold, wake);
    }
}
