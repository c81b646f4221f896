// SPDX-License-Identifier: MIT
#include "server/server_output.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/error_name.h"
#include "rovuzozivoze/platform.h"
#include "server/server_os.h"

namespace server {

namespace {

// What may wait for one output: a few seconds of a busy service's log, or
// a dozen journal entries of the largest requests.
constexpr std::size_t kQueueLimit = 8 << 20;
// After a write the thread rests this long, so that a busy service's lines
// gather into one write and the loop seldom has to wake the thread.
constexpr std::chrono::milliseconds kGatherPause{5};

void Report(const std::string& text) { StderrChannel().Write("rovuzozivoze-server: " + text + "\n"); }

}  // namespace

struct OutputChannel::State {
    State(std::FILE* output, std::string outputName)
        : file(output), name(std::move(outputName)), direct(os::IsRegularFile(output)) {}

    std::FILE* const file;
    const std::string name;
    // A regular file is written at once, on the caller's thread: no reader
    // can hold it up, and a journal entry is then there before its reply.
    const bool direct;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    bool writing = false;      // the thread holds lines taken from the queue
    bool started = false;      // the thread runs
    bool finishing = false;    // no more lines: the thread ends once the queue is empty
    bool failed = false;       // a write failed: every later line is dropped
    bool overflowed = false;   // a line was dropped for the queue's bound
    unsigned long dropped = 0;

    // The writing thread: takes all that waits and writes it in one piece.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty() || finishing; });
            if (queue.empty()) return;
            std::deque<std::string> batch;
            batch.swap(queue);
            queuedBytes = 0;
            writing = true;
            const bool skip = failed;
            const bool gather = !finishing;  // read under the lock: Finish sets it
            lock.unlock();
            std::string text;
            for (const std::string& line : batch) text += line;
            const int error = skip ? 0 : os::WriteAll(file, text.data(), text.size());
            if (gather) std::this_thread::sleep_for(kGatherPause);
            lock.lock();
            writing = false;
            if (skip) dropped += batch.size();
            if (error != 0) Failed(lock, error, batch.size());
            changed.notify_all();
        }
    }

    // Marks the output failed after `lines` were lost to `error`; reports
    // the first failure. Called with `lock` held; returns with it held.
    void Failed(std::unique_lock<std::mutex>& lock, int error, std::size_t lines) {
        dropped += lines;
        if (failed) return;
        failed = true;
        lock.unlock();
        Report("cannot write to " + name + ": " + plat::ErrorText(error) + " (" + tools::ErrorLabel(error) +
               "); its lines are dropped from now on");
        lock.lock();
    }
};

OutputChannel::OutputChannel(std::FILE* file, std::string name)
    : m_state(std::make_shared<State>(file, std::move(name))) {}

OutputChannel::~OutputChannel() { Finish(kFinishWait); }

void OutputChannel::Write(std::string line) {
    State& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.finishing || state.failed || state.queuedBytes + line.size() > kQueueLimit) {
        ++state.dropped;
        const bool first = !state.finishing && !state.failed && !state.overflowed;
        state.overflowed = state.overflowed || first;
        lock.unlock();
        if (first) Report(state.name + " is not keeping up: its lines are dropped while " +
                          std::to_string(kQueueLimit >> 20) + " MiB of them wait");
        return;
    }
    if (state.direct) {
        const int error = os::WriteAll(state.file, line.data(), line.size());
        if (error != 0) state.Failed(lock, error, 1);
        return;
    }
    state.queuedBytes += line.size();
    state.queue.push_back(std::move(line));
    if (!state.started) {
        state.started = true;
        // The thread holds the state, so a stuck write may outlive the channel.
        std::thread([shared = m_state] { shared->Run(); }).detach();
    }
    state.changed.notify_one();
}

void OutputChannel::Finish(std::chrono::milliseconds limit) {
    State& state = *m_state;
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.finishing) return;
    state.finishing = true;
    state.changed.notify_all();
    const bool done = state.changed.wait_for(lock, limit, [&] { return state.queue.empty() && !state.writing; });
    const unsigned long lost = state.dropped + (done ? 0 : state.queue.size());
    const bool reportable = &state != &*StderrChannel().m_state;
    lock.unlock();
    if (lost > 0 && reportable) {
        Report(std::to_string(lost) + (lost == 1 ? " line" : " lines") + " could not be written to " + state.name);
    }
}

OutputChannel& StdoutChannel() {
    // Never destroyed: a line may be logged while the process ends.
    static OutputChannel* const channel = new OutputChannel(stdout, "stdout");
    return *channel;
}

OutputChannel& StderrChannel() {
    static OutputChannel* const channel = new OutputChannel(stderr, "stderr");
    return *channel;
}

}  // namespace server
