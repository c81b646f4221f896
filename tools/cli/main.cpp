// rovuzozivoze-cli: calls the library's exported functions from the command
// line. The result goes to stdout as a bare integer, its meaning to stderr.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/diagnose.h"
#include "cli/result_wording.h"
#include "rovuzozivoze.h"

namespace {

int Report(int result, const cli::Verdict& verdict) {
    std::cout << result << std::endl;
    std::cerr << verdict.meaning << std::flush;
    return verdict.exitStatus;
}

int Run(const cli::Request& request) {
    switch (request.command) {
        case cli::Command::Help:
            std::cout << cli::kSynopsis << cli::kHelp;
            return 0;
        case cli::Command::Version:
            std::cout << "rovuzozivoze-cli " ROVUZOZIVOZE_VERSION "\n";
            return 0;
        case cli::Command::RemoteReq: {
            const int result = ZEPSimRemoteReq(request.selector, request.text1.c_str(), request.host.c_str(),
                                               request.text2.c_str(), request.text3.c_str(), request.byte1,
                                               request.byte2);
            return Report(result, cli::DescribeRemoteReqResult(result));
        }
        case cli::Command::TestSend: {
            const int result = ZEPMultsTestSendWin(request.host.c_str(), request.values[0], request.values[1],
                                                   request.values[2], request.values[3]);
            return Report(result, cli::DescribeTestSendResult(result));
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
