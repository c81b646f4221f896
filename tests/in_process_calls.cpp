// SPDX-License-Identifier: MIT
// The request functions called in this process, for the shared request
// cases: the library's exports themselves, with the checks only this
// process can make.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "rovuzozivoze.h"
#include "rovuzozivoze/exports.h"
#include "rovuzozivoze/socket.h"
#include "support/request_calls.h"
#include "support/sandbox.h"

namespace testing_support {

namespace {

const char* Ptr(const Text& text) { return text ? text->c_str() : nullptr; }

class InProcessCalls : public RequestCalls {
public:
    int Remote(int selector, const Text& text1, const Text& host, const Text& text2, const Text& text3, int byte1,
               int byte2) override {
        const int result = ZEPSimRemoteReq(selector, Ptr(text1), Ptr(host), Ptr(text2), Ptr(text3), byte1, byte2);
        EXPECT_EQ(g_bSocketsReady, 1);  // every call starts the socket layer, even a refused one
        return result;
    }

    int TestSend(const Text& host, int value1, int value2, int value3, int value4) override {
        return ZEPMultsTestSendWin(Ptr(host), value1, value2, value3, value4);
    }

    std::vector<int> RemoteFromThreads(int count) override {
        std::vector<int> results(static_cast<std::size_t>(count), 0);
        std::latch start(count);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([i, &results, &start] {
                const std::string text(static_cast<std::size_t>(i) * 7, 't');
                start.arrive_and_wait();
                results[static_cast<std::size_t>(i)] = ZEPSimRemoteReq(1 + i % 8, text.c_str(), "", "", "", i, 0);
            });
        }
        for (std::thread& thread : threads) thread.join();
        return results;
    }

    std::shared_ptr<void> Services(const std::string& content) override {
        return std::make_shared<ScopedServices>(content);
    }

    int WithoutLeak(const std::function<int()>& call) override {
        const int before = OpenDescriptors();
        const int result = call();
        EXPECT_EQ(OpenDescriptors(), before);
        return result;
    }

    int Answered(const std::function<int()>& call) override {
        const auto start = std::chrono::steady_clock::now();
        const int result = WithoutLeak(call);
        // The connection is closed twice, each close with its pause.
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(2 * CSimSocket::SIM_CLOSE_PAUSE_MS));
        return result;
    }
};

}  // namespace

RequestCalls& CallsUnderTest() {
    static InProcessCalls calls;
    return calls;
}

}  // namespace testing_support
