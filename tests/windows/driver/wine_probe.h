/* SPDX-License-Identifier: MIT */
// Running the Windows probes under Wine from the Linux-side driver, and the
// Wine prefix's services file.
#pragma once

#include <string>
#include <vector>

namespace windows_driver {

struct ProbeRun {
    int exitCode = -1;               // the probe's exit code; -1 when it did not exit normally
    std::vector<std::string> lines;  // what it printed, line by line
};

// The program directory of the architecture under test (the DLL, the
// probes, the tools), named by ROVUZOZIVOZE_WINDOWS_BIN.
std::string WindowsBin();

// Runs `program` (a probe or host of WindowsBin(), without ".exe") with
// `args` under the Wine named by ROVUZOZIVOZE_WINE, in the prefix named by
// WINEPREFIX.
ProbeRun RunProbe(const std::string& program, const std::vector<std::string>& args);

// Runs a probe that prints one number and returns it; throws unless the
// probe exited with 0 after printing exactly one integer.
int ProbeResult(const std::string& program, const std::vector<std::string>& args);

// Replaces the Wine prefix's services file (the Windows services database
// the DLL reads) for its lifetime. Only inside the sandbox, whose prefix is
// private to the run.
class ScopedWineServices {
public:
    explicit ScopedWineServices(const std::string& content);
    ~ScopedWineServices();
    ScopedWineServices(const ScopedWineServices&) = delete;
    ScopedWineServices& operator=(const ScopedWineServices&) = delete;

private:
    std::string m_path;
    std::string m_saved;
};

}  // namespace windows_driver
