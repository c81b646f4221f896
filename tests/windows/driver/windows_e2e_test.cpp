// SPDX-License-Identifier: MIT
// The DLL's exports end to end under Wine: dll_probe.exe makes each call as a
// Windows host application would, the scripted peer plays the service on
// loopback, and the results and the bytes on the wire are judged here. The
// cases shared with the in-process suite (support/remote_req_cases.cpp,
// support/test_send_cases.cpp) run through ProbeCalls.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/request_calls.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"
#include "wine_probe.h"

namespace testing_support {

namespace {

using windows_driver::ProbeResult;
using windows_driver::RunProbe;
using windows_driver::ScopedWineServices;

// A text as a probe argument: "null" for a null pointer, "=TEXT", or
// "*COUNT:C" for a long run of one character (a command line has room for
// no more than about 32000 characters).
std::string ProbeText(const Text& text) {
    if (!text) return "null";
    if (text->size() > 64 && text->find_first_not_of((*text)[0]) == std::string::npos) {
        return "*" + std::to_string(text->size()) + ":" + (*text)[0];
    }
    if (text->size() > 4096) throw std::invalid_argument("a long probe text must repeat one character");
    return "=" + *text;
}

// The calls made by dll_probe.exe, as a Windows host application makes them.
class ProbeCalls : public RequestCalls {
public:
    int Remote(int selector, const Text& text1, const Text& host, const Text& text2, const Text& text3, int byte1,
               int byte2) override {
        return ProbeResult("dll_probe", {"remote", std::to_string(selector), ProbeText(text1), ProbeText(host),
                                         ProbeText(text2), ProbeText(text3), std::to_string(byte1),
                                         std::to_string(byte2)});
    }

    int TestSend(const Text& host, int value1, int value2, int value3, int value4) override {
        return ProbeResult("dll_probe", {"test-send", ProbeText(host), std::to_string(value1), std::to_string(value2),
                                         std::to_string(value3), std::to_string(value4)});
    }

    // dll_probe's threads make their first requests together: the start-up
    // of the socket layer races on purpose.
    std::vector<int> RemoteFromThreads(int count) override {
        const auto run = RunProbe("dll_probe", {"remote-threads", std::to_string(count)});
        EXPECT_EQ(run.exitCode, 0);
        std::vector<int> results;
        for (const std::string& line : run.lines) results.push_back(std::stoi(line));
        return results;
    }

    std::shared_ptr<void> Services(const std::string& content) override {
        return std::make_shared<ScopedWineServices>(content);
    }
};

}  // namespace

RequestCalls& CallsUnderTest() {
    static ProbeCalls calls;
    return calls;
}

}  // namespace testing_support

namespace {

using namespace testing_support;
using windows_driver::RunProbe;

TEST(Skeleton, FunctionVariableAndAssignment) {
    const auto run = RunProbe("dll_probe", {"skeleton"});
    ASSERT_EQ(run.exitCode, 0);
    // nRovuzozivoze, fnRovuzozivoze twice, operator= returning *this.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "42", "42", "1"}));
}

// In a fresh process nothing has started Windows Sockets, so creating a
// socket fails with WSANOTINITIALISED (10093) until the library starts it.
TEST(Startup, ConstructorAndEveryRequestStartWindowsSockets) {
    struct {
        const char* by;
        std::vector<std::string> errors;  // before, after
    } cases[] = {
        {"nothing", {"10093", "10093"}},
        {"constructor", {"10093", "0"}},
        {"refused-request", {"10093", "0"}},
    };
    for (const auto& c : cases) {
        const auto run = RunProbe("dll_probe", {"sockets-started-by", c.by});
        ASSERT_EQ(run.exitCode, 0) << c.by;
        EXPECT_EQ(run.lines, c.errors) << c.by;
    }
}

}  // namespace
