// SPDX-License-Identifier: MIT
// Host applications as they exist in the field, each against the DLL under
// Wine with the scripted peer as the service: one built in Microsoft's ABI
// with no C run-time (msvc_host), one that loads the DLL at run time and
// calls through pointers (loader_host), and a g++ one through
// librovuzozivoze.dll.a (dll_probe host). Each makes a remote request and a
// test-send and uses the four skeleton exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/example_frames.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace {

using namespace testing_support;
using windows_driver::ProbeRun;
using windows_driver::RunProbe;

struct HostCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // After the two requests' results (5 and 0), fnRovuzozivoze and
    // nRovuzozivoze: the host's checks of the constructor and operator=.
    std::vector<std::string> skeletonChecks;
};

class Host : public ::testing::TestWithParam<HostCase> {};

TEST_P(Host, MakesBothRequestsAndUsesTheSkeleton) {
    const HostCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), [](const Bytes& request) {
        if (request.size() < 4) return Script{CloseNow()};
        return request[3] == 1 ? Script{Send(Reply(1, 5))} : Script{Send(Reply(2, 0))};
    });
    const ProbeRun run = RunProbe(c.program, c.args);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> expected{"5", "0", "42", "0"};
    expected.insert(expected.end(), c.skeletonChecks.begin(), c.skeletonChecks.end());
    EXPECT_EQ(run.lines, expected);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(ToHex(peer.Requests()[0]), testing_support::kExampleRemoteReq);
    EXPECT_EQ(ToHex(peer.Requests()[1]), testing_support::kExampleTestSend);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Host,
    ::testing::Values(
        // Constructor returned the object's address; operator= its left side.
        HostCase{"microsoft_abi_without_run_time", "msvc_host", {}, {"1", "1"}},
        HostCase{"loaded_at_run_time", "loader_host", {}, {"1", "1"}},
        // operator= returned its left side.
        HostCase{"gnu_through_the_mingw_import_library", "dll_probe", {"host"}, {"1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
