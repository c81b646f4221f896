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
    // Empty until the call has returned; guarded by the mutex, and tested by both waits, so a
    // stray wakeup ends neither.
    std::optional<int> result;
};

}  // namespace

std::optional<int> RunBounded(std::function<int()> call, const CallLimits& limits, const Notice& notice,
                              std::ostream& notices) {
    auto state = std::make_shared<CallState>();
    std::thread worker([state, call = std::move(call)] {
        const int result = call();
        // Taken only after the call has returned, so that the waiting side can wake for its
        // notices meanwhile.
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->result = result;
        state->done.notify_all();
    });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto finished = [&] { return state->result.has_value(); };
    std::optional<Clock::time_point> giveUpAt;
    if (limits.giveUp) giveUpAt = start + *limits.giveUp;

    std::unique_lock<std::mutex> lock(state->mutex);
    Clock::time_point noticeAt = start + limits.noticeAfter;
    bool first = true;
    bool done = false;
    for (;;) {
        // A give-up due at the same moment as a notice wins: with a first notice at 2 s, then one
        // every 5 s, and a limit of 7 s, one notice appears and the wait ends without a second.
        if (giveUpAt && *giveUpAt <= noticeAt) {
            done = state->done.wait_until(lock, *giveUpAt, finished);
            break;
        }
        done = state->done.wait_until(lock, noticeAt, finished);
        if (done) break;
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
        notices << notice(waited, first) << std::flush;
        first = false;
        // Counted from the last due time, not from now, so a slow write does not shift later
        // notices.
        noticeAt += limits.noticeEvery;
    }
    if (!done) {
        lock.unlock();
        // Destroying a thread that is still joinable would terminate the process.
        worker.detach();
        return std::nullopt;
    }
    const int result = *state->result;
    lock.unlock();
    worker.join();
    return result;
}

}  // namespace cli
