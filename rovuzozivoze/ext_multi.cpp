// SPDX-License-Identifier: MIT
// The event-loop interface (rvz_multi_* in rovuzozivoze_ext.h): many request
// state machines on one handle, their handles in one event set, their timers
// in a heap, their outcomes in one queue. Each entry catches everything but
// a cancelled thread's forced unwind.
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/forced_unwind.h"
#include "rovuzozivoze/ext_request.h"
#include "rovuzozivoze/request_machine.h"
#include "rovuzozivoze_ext.h"

namespace {

using Clock = plat::Clock;

// What a ready handle in the event set stands for.
struct Watcher {
    enum class Kind { Request, Token, Wake } kind;
};

struct Entry : Watcher {
    explicit Entry(ext::Request r, void* u)
        : Watcher{Kind::Request},
          request(std::move(r)),
          machine(std::move(request.frame), request.host, request.settings, true),
          user(u) {}
    ext::Request request;
    RequestMachine machine;
    void* user;
    std::uint64_t id = 0;
    plat::SocketHandle watched = plat::kInvalidSocket;
    bool watchedWrite = false;
    bool watchedSocket = false;
    unsigned watchedSerial = 0;
    // What an edge-triggered watch saw that the request did not wait for
    // then (a reply that came while the request was still sending).
    bool readableSeen = false;
    bool writableSeen = false;
    bool finished = false;  // its outcome is queued; the entry awaits its end
    Clock::time_point timerAt = Clock::time_point::max();
    unsigned timerGeneration = 0;
};

// A cancel token's handle, watched once for all the handle's requests that
// use it while any of them waits.
struct TokenWatch : Watcher {
    explicit TokenWatch(const plat::CancelSignal* s) : Watcher{Kind::Token}, signal(s) {}
    const plat::CancelSignal* signal;
    int users = 0;
    bool watched = false;
};

struct Timer {
    Clock::time_point at;
    std::uint64_t id;
    unsigned generation;
    bool operator>(const Timer& other) const { return at > other.at; }
};


}  // namespace

struct rvz_multi {
    plat::EventSet events;
    // Raised while outcomes wait that no watched handle announces (refused
    // requests), so that the handle's descriptor reads as ready.
    plat::CancelSignal wake;
    Watcher wakeWatcher{Watcher::Kind::Wake};
    std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> entries;
    // Entries that ended while a batch of events was being handled: kept
    // until the batch is done, as later events of the batch may name them.
    std::vector<std::unique_ptr<Entry>> ended;
    std::unordered_map<const plat::CancelSignal*, std::unique_ptr<TokenWatch>> tokens;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers;
    std::deque<std::pair<rvz_outcome, void*>> done;
    std::uint64_t nextId = 1;

    plat::Error Open() {
        plat::Error error = events.Open();
        if (error.Failed()) return error;
        error = wake.Open();
        if (error.Failed()) return error;
        if (wake.WakeHandle() != plat::kInvalidSocket) return events.Watch(wake.WakeHandle(), false, &wakeWatcher);
        return {};
    }

    // Starts `request`: its outcome at once when it is refused, else its
    // first steps.
    void Start(ext::Request request, void* user) {
        if (request.refusal != nullptr) {
            rvz_outcome outcome;
            ext::DescribeRefusal(request, outcome);
            Queue(outcome, user);
            return;
        }
        auto entry = std::make_unique<Entry>(std::move(request), user);
        Entry* raw = entry.get();
        raw->id = nextId++;
        entries.emplace(raw->id, std::move(entry));
        Watch(raw->machine.Settings().cancel);
        Advance(*raw, false);
        ended.clear();
    }

    void Queue(const rvz_outcome& outcome, void* user) {
        done.emplace_back(outcome, user);
        if (!wake.Triggered()) wake.Trigger();
    }

    void Watch(const plat::CancelSignal* token) {
        if (token == nullptr || token->WakeHandle() == plat::kInvalidSocket) return;  // looked at in rounds
        std::unique_ptr<TokenWatch>& watch = tokens[token];
        if (watch == nullptr) watch = std::make_unique<TokenWatch>(token);
        ++watch->users;
        if (!watch->watched && !events.Watch(token->WakeHandle(), false, watch.get()).Failed()) watch->watched = true;
    }

    void Unwatch(const plat::CancelSignal* token) {
        const auto it = tokens.find(token);
        if (it == tokens.end()) return;
        if (--it->second->users > 0) return;
        if (it->second->watched) events.Forget(token->WakeHandle());
        tokens.erase(it);
    }

    void Advance(Entry& entry, bool ready, bool failed = true) {
        entry.machine.Advance(ready, failed);
        Follow(entry);
    }

    // A watched handle of `entry` is ready as `ready` says.
    void Ready(Entry& entry, const plat::EventSet::Ready& ready) {
        if (entry.finished) return;
        if (!entry.watchedSocket || !plat::EventSet::kWatchesBoth) return Advance(entry, true, ready.failed);
        entry.readableSeen = entry.readableSeen || ready.readable || ready.failed;
        entry.writableSeen = entry.writableSeen || ready.writable || ready.failed;
        if (TakeSeen(entry)) Advance(entry, true, ready.failed);
    }

    // Whether what the request waits for on its socket was seen already
    // (and forgets it: the request now reads or writes until it would block).
    static bool TakeSeen(Entry& entry) {
        bool& seen = entry.machine.Waiting().forWrite ? entry.writableSeen : entry.readableSeen;
        const bool was = seen;
        seen = false;
        return was;
    }

    // Brings the event set and the timers in line with what `entry` waits
    // for now, or queues its outcome once it is done.
    void Follow(Entry& entry) {
        RequestMachine& machine = entry.machine;
        const bool done = machine.Done();
        const RequestMachine::Wait wait = machine.Waiting();
        // A socket's handle leaves an epoll set by its close, and a closed
        // handle's number may be this request's next socket's already.
        const bool stillOpen = entry.watched != plat::kInvalidSocket &&
                               (!entry.watchedSocket || (machine.WaitsOnSocket() && machine.SocketSerial() == entry.watchedSerial));
        if (!done && stillOpen && wait.handle == entry.watched) {
            if (entry.watchedSocket && plat::EventSet::kWatchesBoth) {
                // Watched both ways: a readiness seen before it was waited for.
                if (TakeSeen(entry)) return Advance(entry, true, false);
            } else if (wait.forWrite != entry.watchedWrite) {
                const plat::Error error = events.Change(wait.handle, wait.forWrite, &entry);
                if (error.Failed()) return Abandon(entry, error);
                entry.watchedWrite = wait.forWrite;
            }
        } else {
            // A closed socket is forgotten too where the set keeps it: its
            // number is no other's yet, as this request alone has run since.
            if (stillOpen || (!plat::EventSet::kForgetsOnClose && entry.watched != plat::kInvalidSocket)) {
                events.Forget(entry.watched);
            }
            entry.watched = plat::kInvalidSocket;
            if (!done && wait.handle != plat::kInvalidSocket) {
                const bool socket = machine.WaitsOnSocket();
                const plat::Error error = socket && plat::EventSet::kWatchesBoth
                                              ? events.WatchBoth(wait.handle, &entry)
                                              : events.Watch(wait.handle, wait.forWrite, &entry);
                if (error.Failed()) return Abandon(entry, error);
                entry.watched = wait.handle;
                entry.watchedWrite = wait.forWrite;
                entry.watchedSocket = socket;
                entry.watchedSerial = machine.SocketSerial();
                entry.readableSeen = false;
                entry.writableSeen = false;
            }
        }
        if (done) return Finish(entry);
        if (wait.until != Clock::time_point::max() && wait.until != entry.timerAt) {
            entry.timerAt = wait.until;
            timers.push(Timer{wait.until, entry.id, ++entry.timerGeneration});
        }
    }

    // A request the set cannot watch ends with that failure.
    void Abandon(Entry& entry, const plat::Error& error) {
        entry.machine.Fail(error);
        if (!entry.machine.Done()) entry.machine.Fail(error);  // a pause after the close ends too
        Follow(entry);
    }

    void Finish(Entry& entry) {
        rvz_outcome outcome;
        ext::DescribeEnd(entry.request, entry.machine, outcome);
        done.emplace_back(outcome, entry.user);
        Unwatch(entry.machine.Settings().cancel);
        entry.finished = true;
        const auto it = entries.find(entry.id);
        ended.push_back(std::move(it->second));
        entries.erase(it);
    }

    // Every request waiting on `watch`'s token: cancelled, if it is raised.
    void TokenReady(TokenWatch& watch) {
        const plat::CancelSignal* token = watch.signal;
        if (!token->Triggered()) return;
        // Raised for good (until a reset): it is no longer watched.
        events.Forget(token->WakeHandle());
        watch.watched = false;
        std::vector<Entry*> users;
        for (auto& [id, entry] : entries) {
            if (entry->machine.Settings().cancel == token) users.push_back(entry.get());
        }
        for (Entry* entry : users) {
            if (!entry->finished) Advance(*entry, false);
        }
    }

    // Cancels the running requests started with `user`; how many.
    int Cancel(void* user) {
        std::vector<Entry*> chosen;
        for (auto& [id, entry] : entries) {
            if (entry->user == user) chosen.push_back(entry.get());
        }
        for (Entry* entry : chosen) {
            entry->machine.Cancel();
            Follow(*entry);
        }
        ended.clear();
        if (!chosen.empty() && !wake.Triggered()) wake.Trigger();  // their outcomes wait
        return static_cast<int>(chosen.size());
    }

    // Handles what is ready, waiting up to `timeoutMs` for the first of it.
    void Perform(int timeoutMs) {
        if (!done.empty()) timeoutMs = 0;
        constexpr int kBatch = 256;
        plat::EventSet::Ready batch[kBatch];
        for (;;) {
            const int count = events.Collect(batch, kBatch, timeoutMs);
            timeoutMs = 0;
            for (int i = 0; i < count; ++i) {
                auto* watcher = static_cast<Watcher*>(batch[i].tag);
                switch (watcher->kind) {
                    case Watcher::Kind::Request: Ready(*static_cast<Entry*>(watcher), batch[i]); break;
                    case Watcher::Kind::Token: TokenReady(*static_cast<TokenWatch*>(watcher)); break;
                    case Watcher::Kind::Wake: break;
                }
            }
            ended.clear();
            if (count < kBatch) break;
        }
        if (done.empty() && wake.Triggered()) wake.Reset();
        const Clock::time_point now = Clock::now();
        while (!timers.empty() && timers.top().at <= now) {
            const Timer timer = timers.top();
            timers.pop();
            const auto it = entries.find(timer.id);
            if (it == entries.end() || it->second->timerGeneration != timer.generation) continue;  // stale
            it->second->timerAt = Clock::time_point::max();
            Advance(*it->second, false);
        }
        ended.clear();
    }

    int TimeoutMs() const {
        if (!done.empty()) return 0;
        if (timers.empty()) return -1;
        return plat::RemainingMs(timers.top().at, Clock::now());
    }
};

extern "C" {

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API rvz_multi* RVZ_CALL rvz_multi_new(void) try {
    EnsureSocketsStarted();
    auto multi = std::make_unique<rvz_multi>();
    if (multi->Open().Failed()) return nullptr;
    return multi.release();
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return nullptr;
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API void RVZ_CALL rvz_multi_free(rvz_multi* multi) try { delete multi; } ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API int RVZ_CALL rvz_multi_remote_request(rvz_multi* multi, const rvz_options* options, int selector,
                                              const char* text1, size_t text1_len, const char* text2,
                                              size_t text2_len, const char* text3, size_t text3_len, int byte1,
                                              int byte2, void* user) try {
    if (multi == nullptr) return -1;
    multi->Start(ext::RemoteRequest(options, selector, text1, text1_len, text2, text2_len, text3, text3_len, byte1,
                                    byte2, Clock::now()),
                 user);
    return 0;
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return -1;
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API int RVZ_CALL rvz_multi_test_send(rvz_multi* multi, const rvz_options* options, int32_t v1, int32_t v2,
                                         int32_t v3, int32_t v4, void* user) try {
    if (multi == nullptr) return -1;
    multi->Start(ext::TestSend(options, v1, v2, v3, v4, Clock::now()), user);
    return 0;
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return -1;
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API int RVZ_CALL rvz_multi_cancel(rvz_multi* multi, void* user) try {
    if (multi == nullptr) return 0;
    return multi->Cancel(user);
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return 0;
}

RVZ_API int RVZ_CALL rvz_multi_fd(const rvz_multi* multi) {
    if (multi == nullptr) return -1;
    return static_cast<int>(multi->events.Handle());
}

RVZ_API int RVZ_CALL rvz_multi_timeout_ms(const rvz_multi* multi) {
    if (multi == nullptr) return -1;
    return multi->TimeoutMs();
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API void RVZ_CALL rvz_multi_perform(rvz_multi* multi) try {
    if (multi != nullptr) multi->Perform(0);
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
}

ROVUZOZIVOZE_FORCED_UNWIND_ENTRY RVZ_API int RVZ_CALL rvz_multi_wait(rvz_multi* multi, int timeout_ms) try {
    if (multi == nullptr) return 0;
    const int timer = multi->TimeoutMs();
    int wait = timeout_ms;
    if (timer >= 0 && (wait < 0 || timer < wait)) wait = timer;
    if (wait < 0 && multi->entries.empty()) wait = 0;  // nothing could ever end the wait
    multi->Perform(wait);
    return static_cast<int>(multi->done.size());
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return multi != nullptr ? static_cast<int>(multi->done.size()) : 0;
}

RVZ_API int RVZ_CALL rvz_multi_next(rvz_multi* multi, rvz_outcome* out, void** user) {
    if (multi == nullptr || multi->done.empty()) return 0;
    if (out != nullptr) *out = multi->done.front().first;
    if (user != nullptr) *user = multi->done.front().second;
    multi->done.pop_front();
    return 1;
}

RVZ_API size_t RVZ_CALL rvz_multi_running(const rvz_multi* multi) {
    if (multi == nullptr) return 0;
    return multi->entries.size() + multi->done.size();
}

}  // extern "C"
