// SPDX-License-Identifier: MIT
#include "server/connection_threads.h"

#include <system_error>

namespace server {

// Gives each piece of work its own thread and tracks it through a shared flag that the thread sets
// last. Finished threads are joined before counting, so they free their places only at the next
// Start.
bool ConnectionThreads::Start(std::function<void()> work) {
    JoinFinished();
    if (m_workers.size() >= m_limit) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([work = std::move(work), done] {
            work();
            done->store(true);
        });
        m_workers.push_back(Worker{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        return false;  // the system has no thread to spare: refuse like a full house
    }
    return true;
}

void ConnectionThreads::JoinAll() {
    // Blocks until the work returns by itself; nothing here tells it to end.
    for (Worker& worker : m_workers) worker.thread.join();
    m_workers.clear();
}

void ConnectionThreads::JoinFinished() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            // Hardly waits, as the work is done, but destroying a joinable std::thread would
            // terminate the process.
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace server
