// SPDX-License-Identifier: MIT
// Many test-sends in flight: the event-loop interface (rvz_multi_*) against
// a minimal hand-written epoll client (epoll_client.c), and threads making
// blocking rvz_test_send calls, all against bench_peer on loopback. Runs
// inside the sandbox with its own peer. Every request pauses 100 ms after
// its close, so N in flight can reach at most N / (pause + round trip) per
// second.
//
//   multi_bench run TAG CLIENT IN_FLIGHT THREADS SECONDS
//       CLIENT multi|minimal: THREADS event loops (one handle each) with
//       IN_FLIGHT requests in flight in all; blocking: IN_FLIGHT threads.
//       Prints "TAG_figure <TAB> library|baseline <TAB> value" rows (the
//       minimal client is the baseline).
//   multi_bench count CLIENT IN_FLIGHT THREADS TOTAL
//       TOTAL requests, nothing printed: what a system call count wraps
//       (scripts/bench takes the difference of two totals).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "epoll_client.h"
#include "peer_process.h"
#include "rovuzozivoze_ext.h"
#include "stats.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAddress = "127.0.0.1";
constexpr int kPauseMs = 100;
// The first requests start evenly over one pause, as a host's arrive, not in
// one burst of SYNs at the peer's backlog.
constexpr int kRampMs = kPauseMs;
// Requests that end in the first second are not measured.
constexpr double kSettleSeconds = 1.0;
// 10,000 in flight on 4 client threads need more than the 4 loops that
// serve the thread-per-request runs of request_bench.
constexpr int kPeerLoops = 8;

enum class Kind { Multi, Minimal, Blocking };

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: multi_bench run TAG multi|minimal|blocking IN_FLIGHT THREADS SECONDS\n"
                 "       multi_bench count multi|minimal|blocking IN_FLIGHT THREADS TOTAL\n");
    std::exit(2);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "multi_bench: %s\n", what);
    std::exit(1);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A field of /proc/self/status ("Threads", "VmHWM"), as a number.
long StatusField(const char* name) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// User + system seconds the peer has used so far.
double PeerCpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* stat = std::fopen(path.c_str(), "r");
    if (stat == nullptr) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    if (after == nullptr) return 0;
    unsigned long user = 0, system = 0;
    // After the name: state, then fields 4..13, then utime and stime.
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One plain blocking exchange with the peer, neither client's code: the
// round trip that the ideal rate adds to the pause.
double RoundTripSeconds(int port) {
    std::vector<double> samples;
    for (int i = 0; i < 21; ++i) {
        const auto begin = Clock::now();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, kAddress, &peer.sin_addr);
        static const unsigned char frame[22] = {0, 0, 0, 2, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        unsigned char reply[10];
        std::size_t have = 0;
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
            send(fd, frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame)) {
            ssize_t n;
            while (have < sizeof reply && (n = recv(fd, reply + have, sizeof reply - have, 0)) > 0) have += n;
        }
        if (fd >= 0) close(fd);
        if (have != sizeof reply) Fail("the peer does not answer a plain exchange");
        if (i > 0) samples.push_back(Seconds(Clock::now() - begin));  // the first one loads what the rest reuse
    }
    return bench::Median(samples);
}

// What every loop of a run shares; the figures are taken by loop 0 as it
// sees the window open and close.
struct Run {
    Clock::time_point start;
    double seconds = 0;   // by time: no new request after this
    long total = 0;       // by count: this many requests in all
    std::atomic<long> started{0};
    pid_t peer = -1;
    // Taken by loop 0.
    bool opened = false, closed = false;
    double openedAt = 0, closedAt = 0, cpuOpened = 0, cpuClosed = 0, peerOpened = 0, peerClosed = 0;
    long threads = 0;
};

struct Loop {
    Run* run = nullptr;
    bool first = false;
    long ended = 0, failed = 0, inWindow = 0;
};

// One request has ended (after its pause); whether another takes its place.
bool Ended(Loop& loop, bool answered) {
    Run& run = *loop.run;
    const double t = Seconds(Clock::now() - run.start);
    ++loop.ended;
    if (!answered) ++loop.failed;
    if (run.total > 0) return run.started.fetch_add(1) < run.total;
    if (t >= kSettleSeconds && t < run.seconds) ++loop.inWindow;
    if (loop.first && !run.opened && t >= kSettleSeconds) {
        run.opened = true;
        run.openedAt = t;
        run.cpuOpened = ProcessCpuSeconds();
        run.peerOpened = PeerCpuSeconds(run.peer);
        run.threads = StatusField("Threads");
    }
    if (loop.first && run.opened && !run.closed && t >= run.seconds) {
        run.closed = true;
        run.closedAt = t;
        run.cpuClosed = ProcessCpuSeconds();
        run.peerClosed = PeerCpuSeconds(run.peer);
    }
    return t < run.seconds;
}

int EndedFromC(void* context, int answered) { return Ended(*static_cast<Loop*>(context), answered != 0) ? 1 : 0; }

rvz_options Options(int port) {
    rvz_options options;
    rvz_options_init(&options);
    options.host = kAddress;
    options.port = static_cast<unsigned>(port);
    return options;
}

bool Answered(rvz_status status, const rvz_outcome& out) { return status == RVZ_ANSWERED && out.value == 0; }

// A host's own loop around one handle: wait, take what ended, start one in
// its place.
void MultiLoop(Loop& loop, int port, int inFlight) {
    rvz_multi* multi = rvz_multi_new();
    if (multi == nullptr) Fail("rvz_multi_new failed");
    const rvz_options options = Options(port);
    const auto begin = Clock::now();
    int started = 0;
    for (;;) {
        int timeoutMs = -1;
        while (started < inFlight) {
            const auto due = begin + std::chrono::microseconds(static_cast<long>(kRampMs) * 1000 * started / inFlight);
            const auto now = Clock::now();
            if (now < due) {
                timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
                break;
            }
            if (rvz_multi_test_send(multi, &options, 1, 2, 3, 4, nullptr) != 0) Fail("rvz_multi_test_send failed");
            ++started;
        }
        if (started == inFlight && rvz_multi_running(multi) == 0) break;
        rvz_multi_wait(multi, timeoutMs);
        rvz_outcome out;
        while (rvz_multi_next(multi, &out, nullptr) == 1) {
            if (Ended(loop, Answered(out.status, out)) && rvz_multi_test_send(multi, &options, 1, 2, 3, 4, nullptr) != 0)
                Fail("rvz_multi_test_send failed");
        }
    }
    rvz_multi_free(multi);
}

void MinimalLoop(Loop& loop, int port, int inFlight) {
    if (EpollClientRun(kAddress, static_cast<unsigned>(port), inFlight, kRampMs, kPauseMs, EndedFromC, &loop) != 0)
        Fail("the minimal client could not start");
}

// One thread of a host that makes blocking calls, one after another.
void BlockingThread(Loop& loop, int port, double delaySeconds) {
    const rvz_options options = Options(port);
    std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
    for (;;) {
        rvz_outcome out;
        const rvz_status status = rvz_test_send(&options, 1, 2, 3, 4, &out);
        if (!Ended(loop, Answered(status, out))) break;
    }
}

// One request of each kind: the later ones find everything loaded.
void WarmUp(int port) {
    Run run;
    run.total = 1;
    run.started = 1;
    run.start = Clock::now();
    Loop loop;
    loop.run = &run;
    MultiLoop(loop, port, 1);
    MinimalLoop(loop, port, 1);
    const rvz_options options = Options(port);
    rvz_outcome out;
    const bool blocking = Answered(rvz_test_send(&options, 1, 2, 3, 4, &out), out);
    if (loop.failed != 0 || loop.ended != 2 || !blocking) Fail("no proper answer in the warm-up");
}

// Runs `inFlight` requests of `kind` on `threads` loops (Blocking: one
// thread each); by time when run.total is 0, else by count.
std::vector<Loop> Drive(Run& run, Kind kind, int inFlight, int threads, int port) {
    const int loops = kind == Kind::Blocking ? inFlight : threads;
    std::vector<Loop> perLoop(static_cast<std::size_t>(loops));
    for (int i = 0; i < loops; ++i) {
        perLoop[static_cast<std::size_t>(i)].run = &run;
        perLoop[static_cast<std::size_t>(i)].first = i == 0;
    }
    run.started = inFlight;
    auto body = [&](int i) {
        Loop& loop = perLoop[static_cast<std::size_t>(i)];
        if (kind == Kind::Blocking) return BlockingThread(loop, port, kRampMs * 1e-3 * i / inFlight);
        const int share = inFlight / loops + (i < inFlight % loops ? 1 : 0);
        if (kind == Kind::Multi) return MultiLoop(loop, port, share);
        return MinimalLoop(loop, port, share);
    };
    if (loops == 1) {
        run.start = Clock::now();
        body(0);
        return perLoop;
    }
    // Thread creation is not part of the run: the clock starts once all wait.
    std::latch ready(loops), go(1);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(loops));
    for (int i = 0; i < loops; ++i) {
        workers.emplace_back([&, i] {
            ready.count_down();
            go.wait();
            body(i);
        });
    }
    ready.wait();
    run.start = Clock::now();
    go.count_down();
    for (std::thread& worker : workers) worker.join();
    return perLoop;
}

Kind KindOf(const char* name) {
    if (std::strcmp(name, "multi") == 0) return Kind::Multi;
    if (std::strcmp(name, "minimal") == 0) return Kind::Minimal;
    if (std::strcmp(name, "blocking") == 0) return Kind::Blocking;
    Usage();
}

void Row(const std::string& tag, const char* figure, const char* column, double value) {
    std::printf("%s_%s\t%s\t%.6g\n", tag.c_str(), figure, column, value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 6) Usage();
    const bool byTime = std::strcmp(argv[1], "run") == 0 && argc == 7;
    if (!byTime && !(std::strcmp(argv[1], "count") == 0 && argc == 6)) Usage();
    const std::string tag = byTime ? argv[2] : "";
    const int at = byTime ? 3 : 2;
    const Kind kind = KindOf(argv[at]);
    const int inFlight = std::atoi(argv[at + 1]);
    const int threads = std::atoi(argv[at + 2]);
    if (inFlight < 1 || threads < 1 || threads > inFlight) Usage();
    Run run;
    if (byTime) {
        run.seconds = std::atof(argv[at + 3]);
        if (run.seconds <= kSettleSeconds) Usage();
    } else {
        run.total = std::atol(argv[at + 3]);
        if (run.total < inFlight) Usage();
    }
    // The pauses end on time instead of up to 50 us late (the default timer
    // slack), for every client alike.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // One descriptor per request in flight, and the peer as many.
    bench::RaiseDescriptorLimit();
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(inFlight) + 64) Fail("the descriptor limit is below the requests in flight");
    const int port = bench::ServicePort();
    bench::PeerProcess peer(kPeerLoops);
    run.peer = peer.Pid();
    WarmUp(port);
    const double roundTrip = byTime ? RoundTripSeconds(port) : 0;

    std::int64_t heapBefore = 0, heapPeak = 0;
    bench_heap_peak_reset();
    bench_heap_bytes(&heapBefore, &heapPeak);
    const std::vector<Loop> loops = Drive(run, kind, inFlight, threads, port);
    std::int64_t heapAfter = 0;
    bench_heap_bytes(&heapAfter, &heapPeak);

    long ended = 0, failed = 0, inWindow = 0;
    for (const Loop& loop : loops) {
        ended += loop.ended;
        failed += loop.failed;
        inWindow += loop.inWindow;
    }
    if (byTime) {
        const char* column = kind == Kind::Minimal ? "baseline" : "library";
        const double rate = static_cast<double>(inWindow) / (run.seconds - kSettleSeconds);
        const double span = run.closedAt - run.openedAt;
        Row(tag, "rate", column, rate);
        Row(tag, "ideal", column, inFlight / (kPauseMs * 1e-3 + roundTrip));
        Row(tag, "round_trip_us", column, roundTrip * 1e6);
        Row(tag, "cpu_us", column, run.closed && rate > 0 ? (run.cpuClosed - run.cpuOpened) / (rate * span) * 1e6 : -1);
        Row(tag, "peer_busy", column,
            run.closed ? 100 * (run.peerClosed - run.peerOpened) / (span * kPeerLoops) : -1);
        Row(tag, "heap_per_request", column, static_cast<double>(heapPeak - heapBefore) / inFlight);
        Row(tag, "threads", column, static_cast<double>(run.threads));
        Row(tag, "hwm_kib", column, static_cast<double>(StatusField("VmHWM")));
        Row(tag, "ended", column, static_cast<double>(ended));
        Row(tag, "failed", column, static_cast<double>(failed));
    }
    if (failed != 0 || (!byTime && ended != run.total)) {
        std::fprintf(stderr, "multi_bench: %ld of %ld requests not answered\n", failed, ended);
        return 1;
    }
    return 0;
}
