/* SPDX-License-Identifier: MIT */
// The request functions as one suite of cases calls them: in this process
// (the library), or through a Windows probe under Wine (the DLL). The cases
// (remote_req_cases.cpp, test_send_cases.cpp) are written once against this
// interface; each suite that compiles them defines CallsUnderTest().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A text argument; std::nullopt stands for a null pointer.
using Text = std::optional<std::string>;

class RequestCalls {
public:
    virtual ~RequestCalls() = default;

    // ZEPSimRemoteReq and ZEPMultsTestSendWin with these arguments.
    virtual int Remote(int selector, const Text& text1, const Text& host, const Text& text2, const Text& text3,
                       int byte1, int byte2) = 0;
    virtual int TestSend(const Text& host, int value1, int value2, int value3, int value4) = 0;
    // `count` threads of one process, released together, thread i calling
    // ZEPSimRemoteReq(1 + i % 8, i * 7 't's, "", "", "", i, 0); their
    // results in thread order.
    virtual std::vector<int> RemoteFromThreads(int count) = 0;

    // Replaces the services database the calls read, for the lifetime of
    // what it returns.
    virtual std::shared_ptr<void> Services(const std::string& content) = 0;

    // Makes `call` and returns its result. A suite that can see inside the
    // calling process also checks that the call left no descriptor open,
    // and for Answered, a call that got as far as the reply, that both of
    // its closes took their pause.
    virtual int WithoutLeak(const std::function<int()>& call) { return call(); }
    virtual int Answered(const std::function<int()>& call) { return call(); }
};

// The calls of the suite being run.
RequestCalls& CallsUnderTest();

}  // namespace testing_support
