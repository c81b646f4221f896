// SPDX-License-Identifier: MIT
#include "cli/bench_command.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "cli/bench_stats.h"
#include "cli/ext_call.h"
#include "cli/interrupt.h"
#include "cli/result_wording.h"
#include "common/nearest_name.h"
#include "common/number_text.h"
#include "common/option_scan.h"
#include "rovuzozivoze_ext.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// An option of a remote request only: notes its name when given, so that a
// test-send that carries one is refused.
tools::OptionSpec RemoteOnly(tools::OptionSpec spec, std::string* given) {
    auto apply = spec.apply;
    const std::string_view name = spec.name;
    spec.apply = [apply, name, given](std::string_view value) {
        if (given->empty()) *given = std::string(name);
        return apply(value);
    };
    return spec;
}

std::string RequestWords(const BenchRequest& bench) {
    const Request& r = bench.request;
    if (r.command == Command::RemoteReq) return "remote-req " + std::to_string(r.selector);
    return "test-send " + std::to_string(r.values[0]) + " " + std::to_string(r.values[1]) + " " +
           std::to_string(r.values[2]) + " " + std::to_string(r.values[3]);
}

std::string TargetWords(const Request& r) {
    std::string target = r.host.empty() ? std::string(kDefaultHost) : r.host;
    target += r.port ? " port " + std::to_string(*r.port) : std::string(" (the services entry's port)");
    if (r.ipv4Only) target += ", IPv4";
    if (r.ipv6Only) target += ", IPv6";
    return target;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// Each request in flight holds a socket: a soft descriptor limit below the
// concurrency would turn the run into a count of "system" failures, so it is
// raised as far as the hard limit allows.
void MakeRoomForDescriptors(int concurrency) {
#ifndef _WIN32
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(concurrency) + 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    (void)concurrency;
#endif
}

class BenchRun {
public:
    BenchRun(const BenchRequest& bench, rvz_multi* multi, rvz_cancel* cancel)
        : m_bench(bench), m_multi(multi), m_options(RequestOptions(bench.request, cancel)) {
        if (bench.request.timeoutMs) m_options.timeout_ms = *bench.request.timeoutMs;
        if (bench.pauseMs) m_options.close_pause_ms = static_cast<std::uint32_t>(*bench.pauseMs);
        m_totals.request = RequestWords(bench);
        m_totals.target = TargetWords(bench.request);
        m_totals.concurrency = bench.concurrency;
        m_totals.pauseMs = m_options.close_pause_ms;
    }

    // Runs to the end; false when a request could not be started (out of
    // memory), after the ones in flight have ended.
    bool Run(std::ostream* progress) {
        m_start = Clock::now();
        m_deadline = m_start + std::chrono::milliseconds(m_bench.durationMs.value_or(kBenchDefaultSeconds * 1000));
        auto nextProgress = m_start + std::chrono::seconds(1);
        while (rvz_multi_running(m_multi) < static_cast<std::size_t>(m_bench.concurrency) && MayStart()) Start();
        while (rvz_multi_running(m_multi) > 0) {
            int waitMs = -1;
            if (progress != nullptr) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextProgress - Clock::now());
                waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            rvz_multi_wait(m_multi, waitMs);
            rvz_outcome outcome{};
            while (rvz_multi_next(m_multi, &outcome, nullptr) == 1) {
                Take(outcome);
                if (MayStart()) Start();
            }
            if (progress != nullptr && Clock::now() >= nextProgress) {
                *progress << BenchProgress(Seconds(), m_done, rvz_multi_running(m_multi), m_failed) << std::flush;
                nextProgress += std::chrono::seconds(1);
            }
        }
        m_totals.seconds = Seconds();
        return !m_startFailed;
    }

    const BenchTotals& Totals() const { return m_totals; }

private:
    bool MayStart() const {
        if (m_stopping || m_startFailed) return false;
        if (m_bench.requests) return m_started < static_cast<std::uint64_t>(*m_bench.requests);
        return Clock::now() < m_deadline;
    }

    void Start() {
        const Request& r = m_bench.request;
        const int started =
            r.command == Command::RemoteReq
                ? rvz_multi_remote_request(m_multi, &m_options, r.selector, r.text1.data(), r.text1.size(),
                                           r.text2.data(), r.text2.size(), r.text3.data(), r.text3.size(),
                                           r.byte1, r.byte2, nullptr)
                : rvz_multi_test_send(m_multi, &m_options, r.values[0], r.values[1], r.values[2], r.values[3],
                                      nullptr);
        if (started != 0) {
            m_startFailed = true;
            return;
        }
        ++m_started;
    }

    void Take(const rvz_outcome& outcome) {
        ++m_done;
        if (outcome.status == RVZ_ANSWERED) {
            ++m_totals.answered;
            // The pause follows the reply: what is above it is the exchange.
            m_totals.latenciesMs.push_back(outcome.elapsed_ms > m_totals.pauseMs ? outcome.elapsed_ms - m_totals.pauseMs
                                                                                  : 0);
            return;
        }
        ++m_failed;
        ++m_totals.failures[rvz_status_name(outcome.status)];
        // Only Ctrl-C triggers the run's token: start nothing more, and let
        // the requests in flight end (they do at once).
        if (outcome.status == RVZ_CANCELLED) {
            m_stopping = true;
            m_totals.interrupted = true;
        }
    }

    double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

    const BenchRequest& m_bench;
    rvz_multi* m_multi;
    rvz_options m_options;
    BenchTotals m_totals;
    Clock::time_point m_start{}, m_deadline{};
    std::uint64_t m_started = 0, m_done = 0, m_failed = 0;
    bool m_stopping = false;
    bool m_startFailed = false;
};

}  // namespace

const char kBenchUsage[] =
    "usage: rovuzozivoze-cli bench remote-req SELECTOR [--text1 T] [--text2 T] [--text3 T] [--byte1 N] [--byte2 N]\n"
    "                              [BENCH OPTIONS]\n"
    "       rovuzozivoze-cli bench test-send V1 V2 V3 V4 [BENCH OPTIONS]\n"
    "BENCH OPTIONS: [--concurrency N] [--duration SECONDS | --requests N] [--pause MS] [--json]\n"
    "               [--host H] [--port N] [-4 | -6] [--timeout SECONDS]\n";

std::string BenchHelp() {
    return std::string(kBenchUsage) +
           "\n"
           "Sends the request again and again from one thread through one event-loop handle\n"
           "(rvz_multi), keeping N requests in flight and starting the next as each ends, then\n"
           "prints the requests per second, the ideal rate for the concurrency (in flight /\n"
           "(pause + round trip), the round trip being the median latency above the pause), the\n"
           "latency above the pause (p50, p90, p99, max: each answered request's elapsed time\n"
           "minus the close pause) and the failures by status. A progress line each second goes\n"
           "to stderr when it is a terminal (else to stdout when that is one).\n"
           "\n"
           "remote-req SELECTOR [--text1 T] ...   the remote request, as for the remote-req command\n"
           "test-send V1 V2 V3 V4                 the test-send, as for the test-send command\n"
           "--concurrency N    requests in flight at once (1.." +
           std::to_string(kBenchMaxConcurrency) + "); default " + std::to_string(kBenchDefaultConcurrency) +
           "\n"
           "--duration SECONDS start requests for this long (0.001.." +
           std::to_string(kMaxTimeoutSeconds) + ", fractions allowed, e.g. 0.5),\n"
           "                   then let those in flight end; default " + std::to_string(kBenchDefaultSeconds) + "\n"
           "--requests N       send N requests in all, instead of --duration\n"
           "--pause MS         the pause after each close (0.." +
           std::to_string(kBenchMaxPauseMs) +
           "); default the library's, 100 ms\n"
           "--json             print the report as one JSON object on one line\n"
           "--host H, --port N, -4, -6   where the requests go, as for remote-req\n"
           "--timeout SECONDS  the limit of each request (0.001.." +
           std::to_string(kMaxTimeoutSeconds) +
           "); then it counts as \"timed out\"\n"
           "-h, --help         this text\n"
           "\n"
           "exit status: 0 every request answered, 1 any failed, 2 a usage error (nothing was sent),\n"
           "             130 stopped by Ctrl-C (the report covers what had ended)\n";
}

BenchParse ParseBenchArguments(std::span<const std::string> args) {
    BenchParse parse;
    BenchRequest& bench = parse.bench;
    Request& request = bench.request;
    std::string remoteOnly;
    std::optional<int> concurrency;
    const std::vector<tools::OptionSpec> options{
        tools::TextOption("--host", &request.host),
        tools::SecondsOption("--timeout", &request.timeoutMs, kMaxTimeoutSeconds),
        tools::IntOption("--port", &request.port, 1, 65535),
        tools::FlagOption("-4", &request.ipv4Only),
        tools::FlagOption("-6", &request.ipv6Only),
        RemoteOnly(tools::TextOption("--text1", &request.text1), &remoteOnly),
        RemoteOnly(tools::TextOption("--text2", &request.text2), &remoteOnly),
        RemoteOnly(tools::TextOption("--text3", &request.text3), &remoteOnly),
        RemoteOnly(ByteOption("--byte1", &request.byte1), &remoteOnly),
        RemoteOnly(ByteOption("--byte2", &request.byte2), &remoteOnly),
        tools::IntOption("--concurrency", &concurrency, 1, kBenchMaxConcurrency),
        tools::SecondsOption("--duration", &bench.durationMs, kMaxTimeoutSeconds),
        tools::IntOption("--requests", &bench.requests, 1, INT_MAX),
        tools::IntOption("--pause", &bench.pauseMs, 0, kBenchMaxPauseMs),
        tools::FlagOption("--json", &bench.json),
    };
    const auto usage = [&parse](const std::string& error) {
        parse.kind = BenchParse::Kind::Usage;
        parse.error = "bench: " + error;
        return parse;
    };
    tools::ScannedArguments scanned;
    const std::string error = tools::ScanArguments(args, options, &scanned);
    if (!error.empty()) return usage(error);
    if (scanned.help) {
        parse.kind = BenchParse::Kind::Help;
        return parse;
    }
    if (scanned.version) {
        parse.kind = BenchParse::Kind::Version;
        return parse;
    }
    if (request.ipv4Only && request.ipv6Only) return usage("-4 and -6 exclude each other");
    if (bench.durationMs && bench.requests) return usage("--duration and --requests exclude each other");
    if (concurrency) bench.concurrency = *concurrency;

    if (scanned.positionals.empty()) return usage("needs the request: remote-req SELECTOR or test-send V1 V2 V3 V4");
    const std::string& kind = scanned.positionals.front();
    std::vector<const char*> names;
    std::vector<int*> targets;
    if (kind == "remote-req") {
        request.command = Command::RemoteReq;
        names = {"SELECTOR"};
        targets = {&request.selector};
    } else if (kind == "test-send") {
        request.command = Command::TestSend;
        names = {"V1", "V2", "V3", "V4"};
        targets = {&request.values[0], &request.values[1], &request.values[2], &request.values[3]};
        if (!remoteOnly.empty()) return usage(remoteOnly + " belongs to a remote request, not to test-send");
    } else {
        return usage("unknown request '" + kind + "'" + tools::DidYouMean(kind, {"remote-req", "test-send"}) +
                     "; the request is remote-req or test-send");
    }
    const std::size_t given = scanned.positionals.size() - 1;
    if (given > targets.size()) return usage("unexpected argument '" + scanned.positionals[targets.size() + 1] + "'");
    if (given < targets.size()) {
        std::string wanted;
        for (const char* name : names) wanted += std::string(" ") + name;
        return usage(kind + " needs" + wanted + " (" + std::to_string(given) + " of " +
                     std::to_string(targets.size()) + " given)");
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string failed =
            tools::ParseIntArgument(names[i], scanned.positionals[i + 1], INT_MIN, INT_MAX, targets[i]);
        if (!failed.empty()) return usage(failed);
    }
    parse.kind = BenchParse::Kind::Run;
    return parse;
}

int RunBench(std::span<const std::string> args, const char* version) {
    const BenchParse parse = ParseBenchArguments(args);
    switch (parse.kind) {
        case BenchParse::Kind::Usage:
            std::cerr << "rovuzozivoze-cli: " << parse.error << "\n" << kBenchUsage;
            return kExitUsage;
        case BenchParse::Kind::Help:
            std::cout << BenchHelp();
            return kExitAnswer;
        case BenchParse::Kind::Version:
            std::cout << "rovuzozivoze-cli " << version << "\n";
            return kExitAnswer;
        case BenchParse::Kind::Run:
            break;
    }
    const BenchRequest& bench = parse.bench;
    MakeRoomForDescriptors(bench.concurrency);
    // Ctrl-C triggers the token every request carries. Never freed: the
    // handler may still read it while the process exits.
    rvz_cancel* const cancel = rvz_cancel_new();
    if (cancel != nullptr) CancelOnInterrupt(cancel);
    rvz_multi* const multi = rvz_multi_new();
    if (multi == nullptr) {
        std::cerr << "rovuzozivoze-cli: bench: no event-loop handle (out of memory or descriptors)\n";
        return kExitFailure;
    }
    std::ostream* progress = IsTerminal(stderr) ? &std::cerr : IsTerminal(stdout) ? &std::cout : nullptr;
    BenchRun run(bench, multi, cancel);
    const bool allStarted = run.Run(progress);
    rvz_multi_free(multi);

    const BenchTotals& totals = run.Totals();
    const BenchSummary summary = Summarize(totals);
    std::cout << (bench.json ? BenchJson(totals, summary) : BenchText(totals, summary)) << std::flush;
    if (!allStarted) std::cerr << "rovuzozivoze-cli: bench: a request could not be started (out of memory)\n";
    if (totals.interrupted) return kExitInterrupted;
    return summary.failed == 0 && allStarted ? kExitAnswer : kExitFailure;
}

}  // namespace cli
