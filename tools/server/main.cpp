// SPDX-License-Identifier: MIT
// rovuzozivoze-server: a stand-in for the simulation service, for trying the
// library and for testing host applications against a service that can
// misbehave on purpose.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/services_file.h"
#include "rovuzozivoze/protocol.h"
#include "rovuzozivoze/platform.h"
#include "server/command_child.h"
#include "server/journal.h"
#include "server/port_file.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "server/server_os.h"
#include "server/server_output.h"
#include "server/service.h"

namespace {

// Exit statuses: 0 after a stop request; 1 when the service cannot start
// (no services entry, the address in use, ...); 2 for a command line or a
// services entry that cannot work.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
int Fail(const std::string& reason) {
    std::cerr << "rovuzozivoze-server: " << reason << std::endl;
    return kExitFailure;
}

// Whichever way Serve returns, what its outputs hold is written first (or
// given up on, when an output is stuck), the reports on stderr last.
struct OutputsWritten {
    server::Journal& journal;
    ~OutputsWritten() {
        journal.Finish();
        server::StdoutChannel().Finish(server::OutputChannel::kFinishWait);
        server::StderrChannel().Finish(server::OutputChannel::kFinishWait);
    }
};

// --exec: serves while the command runs, passing the stop signals on to
// it, and ends with its exit status once it has ended and the service has
// stopped.
int ServeBeside(server::Service& service, const std::vector<std::string>& command) {
    const auto report = [](const std::string& reason) {
        server::StderrChannel().Write("rovuzozivoze-server: " + reason + "\n");
    };
    server::CommandChild child;
    std::string error = service.ForwardSignals([&child](int signal) { child.Signal(signal); });
    if (!error.empty()) {
        report(error);
        return kExitFailure;
    }
    int failStatus = kExitFailure;
    error = child.Start(command, service.Port(), &failStatus);
    if (!error.empty()) {
        report(error);
        return failStatus;
    }
    std::exception_ptr failure;
    std::thread serving([&service, &failure] {
        try {
            service.Run();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const int status = child.Wait();
    service.StopSoon();
    serving.join();
    if (failure) std::rethrow_exception(failure);
    server::PrintLine("stopped");
    return status;
}

int Serve(const server::ServerConfig& config) {
    plat::StartSockets();  // Windows: before the services look-up too
    // The command's stdout is its own.
    if (!config.command.empty()) server::LogToStderr();
    std::uint16_t port = 0;
    if (config.port) {
        port = static_cast<std::uint16_t>(*config.port);  // 0 asked for on purpose: any free port
    } else if (!config.command.empty()) {
        port = 0;  // the command is told the port, whichever it is
    } else if (plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &port) != plat::LookupResult::Found) {
        return Fail("no " + tools::ServiceEntryName() + " entry in the services database: add a line such as '" +
                    tools::SampleServicesLine() + "' to " + std::string(tools::kServicesFile) + ", or give --port N");
    } else if (port == 0) {
        // Listening on some free port would serve nobody: a client connects
        // to the entry's port, and no service can listen on port 0.
        std::cerr << "rovuzozivoze-server: the " << tools::ServiceEntryName() << " services entry gives port 0, "
                  << "where no client can reach a service: set the port to listen on in " << tools::kServicesFile
                  << " (e.g. '" << tools::SampleServicesLine() << "'), or give --port N" << std::endl;
        return kExitUsage;
    }
    // Every address of a name (each once): a client may try either family.
    std::vector<plat::Endpoint> resolved;
    if (plat::ResolveAll(config.listen, plat::FamilyFilter::Any, port, &resolved).Failed()) {
        return Fail("--listen: '" + config.listen + "' is not an IPv4 or IPv6 address or a name that resolves to one");
    }
    std::vector<plat::Endpoint> addresses;
    for (const plat::Endpoint& address : resolved) {
        const auto same = [&](const plat::Endpoint& other) {
            return other.family == address.family && std::equal(std::begin(other.bytes), std::end(other.bytes),
                                                                 std::begin(address.bytes));
        };
        if (std::none_of(addresses.begin(), addresses.end(), same)) addresses.push_back(address);
    }
    server::os::PrepareProcess();
    server::Journal journal;
    const OutputsWritten written{journal};
    if (config.journal) {
        const std::string error = journal.Open(*config.journal);
        if (!error.empty()) return Fail("--journal: cannot write " + *config.journal + ": " + error);
    }
    server::Service service(config, journal);
    std::string error = service.Open(addresses);
    if (!error.empty()) return Fail("cannot listen on " + error);
    if (config.portFile) {
        error = server::WritePortFile(*config.portFile, service.Port());
        if (!error.empty()) return Fail("--port-file: " + error);
    }
    server::PrintLine("listening on " + service.ListeningText());
    if (!config.command.empty()) return ServeBeside(service, config.command);
    service.Run();
    server::PrintLine("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const server::ConfigResult parsed = server::ParseServerArguments(args);
    if (!parsed.ok) {
        std::cerr << "rovuzozivoze-server: " << parsed.error << "\n" << server::kServerSynopsis;
        return kExitUsage;
    }
    if (parsed.action == server::ServerAction::Help) {
        std::cout << server::ServerHelp();
        return 0;
    }
    if (parsed.action == server::ServerAction::Version) {
        std::cout << "rovuzozivoze-server " ROVUZOZIVOZE_VERSION "\n";
        return 0;
    }
    return Serve(parsed.config);
} catch (const std::exception& e) {
    return Fail(e.what());
}
