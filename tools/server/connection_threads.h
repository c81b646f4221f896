/* SPDX-License-Identifier: MIT */
// One thread per connection, with a bound on how many run at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace server {

class ConnectionThreads {
public:
    explicit ConnectionThreads(std::size_t limit) : m_limit(limit) {}
    ~ConnectionThreads() { JoinAll(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs `work` on a thread of its own; false (nothing started) when
    // `limit` threads are still running or no thread can be had. Called
    // from one thread only; `work` must not throw.
    bool Start(std::function<void()> work);
    // Waits for every thread started so far.
    void JoinAll();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void JoinFinished();

    std::size_t m_limit;
    std::list<Worker> m_workers;
};

}  // namespace server
