// SPDX-License-Identifier: MIT
// The version resource of both DLLs and both programs, read back under Wine
// as Windows' file properties show it (version_probe.exe): the project's
// version and names, and the holder and notice of LICENSE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_probe.h"

namespace {

struct VersionCase {
    const char* file;
    const char* type;  // dll or app
    const char* description;
};

class VersionResource : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionResource, CarriesTheProjectsVersionAndNames) {
    const VersionCase& c = GetParam();
    const windows_driver::ProbeRun run = windows_driver::RunProbe("version_probe", {c.file});
    ASSERT_EQ(run.exitCode, 0);
    const std::string version = ROVUZOZIVOZE_VERSION;
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{version + ".0", version + ".0", c.type, "rovuzozivoze", c.description, version,
                                        version, c.file, "The rovuzozivoze developers", ROVUZOZIVOZE_COPYRIGHT}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, VersionResource,
    ::testing::Values(VersionCase{"rovuzozivoze.dll", "dll", "Client library for the remote simulation service"},
                      VersionCase{"rovuzozivoze-ext.dll", "dll",
                                  "Client library for the remote simulation service (second interface)"},
                      VersionCase{"rovuzozivoze-cli.exe", "app", "Command-line client for the remote simulation service"},
                      VersionCase{"rovuzozivoze-server.exe", "app", "Stand-in for the remote simulation service"}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name) {
            if (ch == '.' || ch == '-') ch = '_';
        }
        return name;
    });

}  // namespace
