// SPDX-License-Identifier: MIT
#include "cli/waiting_call.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cli {

void RunWithNotices(const std::function<void()>& call, const NoticeTimes& times, const Notice& notice,
                    std::ostream& notices) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread worker([&] {
        // The call runs without the mutex, so the waiting thread can keep time meanwhile. Setting
        // `finished` under the mutex keeps the wake-up from slipping in between the waiter's check
        // and its sleep.
        call();
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point noticeAt = start + times.first;
    bool first = true;
    // With notices at 1 s and every 10 s and a limit of 11 s, only the one at 1 s is due, as 11 is
    // not below 11.
    const auto due = [&] { return !times.until || noticeAt < start + *times.until; };
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait gives true once the call has finished, whatever the clock says, and false when
        // the notice time comes first. Spurious wake-ups do not end it.
        while (due() && !done.wait_until(lock, noticeAt, [&] { return finished; })) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
            lock.unlock();  // the call may end meanwhile
            notices << notice(waited, first) << std::flush;
            lock.lock();
            first = false;
            // Counting from the planned time rather than from now keeps slow output from shifting
            // later notices.
            noticeAt += times.every;
        }
    }
    // The worker uses this function's locals by reference, so it must end before they do. After
    // the last due notice, this is where the rest of the call is waited for.
    worker.join();
}

}  // namespace cli
