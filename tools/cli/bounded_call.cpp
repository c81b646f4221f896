// SPDX-License-Identifier: MIT
#include "cli/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// Shared with the call's thread, which may outlive RunBounded.
struct CallState {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<int> result;
};

}  // namespace

std::optional<int> RunBounded(std::function<int()> call, const CallLimits& limits, const char* notice,
                              std::ostream& notices) {
    auto state = std::make_shared<CallState>();
    std::thread worker([state, call = std::move(call)] {
        const int result = call();
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->result = result;
        state->done.notify_all();
    });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto finished = [&] { return state->result.has_value(); };
    std::unique_lock<std::mutex> lock(state->mutex);
    // Waits until `deadline`, or without end when there is none.
    const auto waitUntil = [&](std::optional<Clock::time_point> deadline) {
        if (!deadline) {
            state->done.wait(lock, finished);
            return true;
        }
        return state->done.wait_until(lock, *deadline, finished);
    };
    const Clock::time_point noticeAt = start + limits.noticeAfter;
    std::optional<Clock::time_point> giveUpAt;
    if (limits.giveUp) giveUpAt = start + *limits.giveUp;

    bool done = waitUntil(giveUpAt && *giveUpAt <= noticeAt ? giveUpAt : noticeAt);
    if (!done && (!giveUpAt || noticeAt < *giveUpAt)) {
        notices << notice << std::flush;
        done = waitUntil(giveUpAt);
    }
    if (!done) {
        lock.unlock();
        worker.detach();
        return std::nullopt;
    }
    const int result = *state->result;
    lock.unlock();
    worker.join();
    return result;
}

}  // namespace cli
