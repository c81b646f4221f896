// SPDX-License-Identifier: MIT
// rovuzozivoze-cli: sends requests through the library's second interface
// from the command line. The result goes to stdout as a bare integer (what
// the classic function returns for the same exchange), its meaning to stderr.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <iostream>
#include <string>
#include <vector>

#include "cli/bench_command.h"
#include "cli/cli_arguments.h"
#include "cli/command_line.h"
#include "cli/diagnose.h"
#include "cli/ext_call.h"
#include "cli/help_text.h"
#include "cli/interrupt.h"
#include "cli/outcome_json.h"
#include "cli/result_wording.h"
#include "cli/waiting_call.h"
#include "rovuzozivoze_ext.h"

namespace {

// The token Ctrl-C triggers. Never freed: the handler may still read it
// while the process exits.
rvz_cancel* InterruptToken() {
    static rvz_cancel* const token = [] {
        rvz_cancel* made = rvz_cancel_new();
        // Without a token (out of descriptors) Ctrl-C ends the process as usual.
        if (made != nullptr) cli::CancelOnInterrupt(made);
        return made;
    }();
    return token;
}

// A request's call may block for minutes: after a second the user is told
// so, again every ten seconds. --timeout is the limit of the whole call,
// which returns by itself.
rvz_outcome Call(const cli::Request& request, const std::function<rvz_outcome(const rvz_options&)>& send) {
    rvz_options options = cli::RequestOptions(request, InterruptToken());
    if (request.timeoutMs) options.timeout_ms = *request.timeoutMs;
    const cli::Notice notice = [&request](std::chrono::seconds waited, bool first) {
        return cli::StillWaiting(waited, first, request.timeoutMs);
    };
    cli::NoticeTimes times{std::chrono::seconds(1), std::chrono::seconds(10), std::nullopt};
    if (request.timeoutMs) times.until = std::chrono::milliseconds(*request.timeoutMs);
    rvz_outcome outcome{};
    cli::RunWithNotices([&] { outcome = send(options); }, times, notice, std::cerr);
    return outcome;
}

// stdout: the classic result, or with --json the whole outcome; stderr: its
// meaning either way.
int Report(const cli::Request& request, const rvz_outcome& outcome, const cli::Verdict& verdict) {
    if (request.json) {
        std::cout << cli::OutcomeJson(request.command == cli::Command::RemoteReq ? "remote-req" : "test-send", outcome)
                  << std::flush;
    } else {
        std::cout << outcome.classic_result << std::endl;
    }
    std::cerr << verdict.meaning << std::flush;
    return verdict.exitStatus;
}

int Run(const cli::Request& request) {
    switch (request.command) {
        case cli::Command::Help:
            std::cout << (request.helpFor ? cli::CommandHelp(*request.helpFor) : cli::ProgramHelp());
            return 0;
        case cli::Command::Version:
            std::cout << "rovuzozivoze-cli " ROVUZOZIVOZE_VERSION "\n";
            return 0;
        case cli::Command::RemoteReq: {
            const rvz_outcome outcome = Call(request, [&request](const rvz_options& options) {
                return cli::SendRemoteRequest(options, request, request.selector);
            });
            const std::size_t textBytes = request.text1.size() + request.text2.size() + request.text3.size();
            return Report(request, outcome, cli::DescribeRemoteReqOutcome(outcome, textBytes,
                                                                 cli::DiagnoseCommand(request, request.selector),
                                                                 request.timeoutMs));
        }
        case cli::Command::TestSend: {
            const rvz_outcome outcome = Call(
                request, [&request](const rvz_options& options) { return cli::SendTestSend(options, request.values); });
            return Report(request, outcome, cli::DescribeTestSendOutcome(outcome, cli::DiagnoseCommand(request, std::nullopt),
                                                                request.timeoutMs));
        }
        case cli::Command::Diagnose:
            return cli::RunDiagnose(request, InterruptToken(), std::cout);
        case cli::Command::Bench:
            break;  // main hands bench its own arguments
    }
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> args = cli::CommandLineArguments(argc, argv);
    if (!args.empty() && args.front() == "bench") {
        return cli::RunBench(std::span<const std::string>(args).subspan(1), ROVUZOZIVOZE_VERSION);
    }
    const cli::ParseResult parsed = cli::ParseArguments(args);
    if (!parsed.ok) {
        std::cerr << "rovuzozivoze-cli: " << parsed.error << "\n" << cli::kSynopsis;
        return cli::kExitUsage;
    }
    return Run(parsed.request);
} catch (const std::exception& e) {
    std::fprintf(stderr, "rovuzozivoze-cli: %s\n", e.what());
    return cli::kExitFailure;
}
