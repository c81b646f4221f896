// SPDX-License-Identifier: MIT
// rovuzozivoze-cli: calls the library's exported functions from the command
// line. The result goes to stdout as a bare integer, its meaning to stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/bounded_call.h"
#include "cli/cli_arguments.h"
#include "cli/diagnose.h"
#include "cli/help_text.h"
#include "cli/result_wording.h"
#include "rovuzozivoze.h"

namespace {

int Report(int result, const cli::Verdict& verdict) {
    std::cout << result << std::endl;
    std::cerr << verdict.meaning << std::flush;
    return verdict.exitStatus;
}

// A request's call may block for minutes: after a second the user is told
// so, again every ten seconds, and --timeout ends the process while the call
// is still in the library.
int Call(const cli::Request& request, std::function<int()> call, const std::function<cli::Verdict(int)>& describe) {
    cli::CallLimits limits{std::chrono::seconds(1), std::chrono::seconds(10), std::nullopt};
    if (request.timeoutSeconds) limits.giveUp = std::chrono::seconds(*request.timeoutSeconds);
    const cli::Notice notice = [&request](std::chrono::seconds waited, bool first) {
        return cli::StillWaiting(waited, first, request.timeoutSeconds);
    };
    const std::optional<int> result = cli::RunBounded(std::move(call), limits, notice, std::cerr);
    if (!result) {
        std::cerr << cli::DescribeTimeout(*request.timeoutSeconds) << std::flush;
        std::fflush(nullptr);
        std::_Exit(cli::kExitTimeout);  // the call's thread is still inside the library
    }
    return Report(*result, describe(*result));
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
            const std::size_t textBytes = request.text1.size() + request.text2.size() + request.text3.size();
            const std::string diagnose = cli::DiagnoseCommand(request.host, request.selector);
            return Call(
                request,
                [&request] {
                    return ZEPSimRemoteReq(request.selector, request.text1.c_str(), request.host.c_str(),
                                           request.text2.c_str(), request.text3.c_str(), request.byte1,
                                           request.byte2);
                },
                [textBytes, &diagnose](int result) {
                    return cli::DescribeRemoteReqResult(result, textBytes, diagnose);
                });
        }
        case cli::Command::TestSend: {
            const std::string diagnose = cli::DiagnoseCommand(request.host, std::nullopt);
            return Call(
                request,
                [&request] {
                    return ZEPMultsTestSendWin(request.host.c_str(), request.values[0], request.values[1],
                                               request.values[2], request.values[3]);
                },
                [&diagnose](int result) { return cli::DescribeTestSendResult(result, diagnose); });
        }
        case cli::Command::Diagnose:
            return cli::RunDiagnose(request, std::cout);
    }
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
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
