// SPDX-License-Identifier: MIT
#include "rovuzozivoze/resolve_bounded.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

// One name to resolve. The fields below `port` are guarded by the pool's lock.
struct Job {
    std::string host;
    plat::FamilyFilter filter = plat::FamilyFilter::Any;
    std::uint16_t port = 0;
    // Raised when the answer is in; null once the caller has given up, so
    // that a job left behind holds no descriptor of the caller's.
    plat::CancelSignal* notify = nullptr;
    bool finished = false;
    plat::Error error;
    std::vector<plat::Endpoint> endpoints;
};

namespace {

// The process's look-ups: at most kResolverThreads threads, each made when a
// job finds no idle one and kept for the rest of the process, so a slow
// resolver costs a bounded number of threads however many calls give up.
class Pool {
public:
    static Pool& Instance() {
        // Never destroyed: its threads may still run while the process exits.
        static Pool* pool = [] {
            plat::AtForkChild(ForgetThreads);
            return new Pool;
        }();
        return *pool;
    }

    // Queues `job`; the error when no thread exists to run it.
    plat::Error Submit(const std::shared_ptr<Job>& job) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_queue.push_back(job);
        // Idle threads take queued jobs in turn: enough of them for this one too.
        if (m_idle >= static_cast<int>(m_queue.size())) {
            m_wake.notify_one();
            return {};
        }
        if (m_threads >= kResolverThreads) return {};  // waits in line
        ++m_threads;
        hold.unlock();
        plat::PinModule();
        const plat::Error started = plat::StartThread(Work, this);
        if (!started.Failed()) return {};
        hold.lock();
        --m_threads;
        if (m_threads > 0) return {};  // a thread that exists will take it
        Withdraw(*job);
        return started;
    }

    // Takes the job's answer if it is in; otherwise withdraws it, so that
    // nothing is raised for it later. Whether the answer was in.
    bool Collect(Job& job, BoundedResolution* out) {
        const std::lock_guard<std::mutex> hold(m_lock);
        job.notify = nullptr;
        if (!job.finished) {
            Withdraw(job);
            return false;
        }
        out->error = job.error;
        out->endpoints = std::move(job.endpoints);
        return true;
    }

private:
    static void ForgetThreads() {
        // The child has none of the parent's threads, nor its waiting callers.
        Pool* pool = &Instance();
        new (&pool->m_lock) std::mutex;
        new (&pool->m_wake) std::condition_variable;
        pool->m_queue.clear();
        pool->m_threads = 0;
        pool->m_idle = 0;
    }

    void Withdraw(Job& job) {
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->get() == &job) {
                m_queue.erase(it);
                return;
            }
        }
    }

    static void Work(void* self) { static_cast<Pool*>(self)->Run(); }

    [[noreturn]] void Run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                ++m_idle;
                m_wake.wait(hold, [this] { return !m_queue.empty(); });
                --m_idle;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            std::vector<plat::Endpoint> endpoints;
            plat::Error error;
            // Nothing may leave the thread: out of memory is an answer too.
            try {
                error = plat::ResolveAll(job->host, job->filter, job->port, &endpoints);
            } catch (...) {
                endpoints.clear();
                error = plat::Error::System(plat::kErrNoMemory);
            }
            const std::lock_guard<std::mutex> hold(m_lock);
            job->finished = true;
            job->error = error;
            job->endpoints = std::move(endpoints);
            if (job->notify != nullptr) job->notify->Trigger();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    int m_threads = 0;  // made and not ended (they never end)
    int m_idle = 0;     // waiting for a job
};

}  // namespace

PendingResolution::~PendingResolution() { Withdraw(); }

plat::Error PendingResolution::Start(const std::string& host, plat::FamilyFilter filter, std::uint16_t port) {
    const plat::Error opened = m_answered.Open();
    if (opened.Failed()) return opened;
    auto job = std::make_shared<Job>();
    job->host = host;
    job->filter = filter;
    job->port = port;
    job->notify = &m_answered;
    const plat::Error submitted = Pool::Instance().Submit(job);
    if (!submitted.Failed()) m_job = std::move(job);
    return submitted;
}

bool PendingResolution::Take(BoundedResolution* out) {
    if (m_job == nullptr) return false;
    const bool answered = Pool::Instance().Collect(*m_job, out);
    m_job.reset();  // taken, or withdrawn by Collect
    return answered;
}

void PendingResolution::Withdraw() {
    if (m_job == nullptr) return;
    BoundedResolution ignored;
    Pool::Instance().Collect(*m_job, &ignored);
    m_job.reset();
}
