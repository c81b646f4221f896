// SPDX-License-Identifier: MIT
// Descriptors: requests work with more than 1,024 descriptors open (so the
// library's socket is beyond what select() could watch), fail with 2 at
// once when none are left, and leave the count as it was on every path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "rovuzozivoze.h"
#include "rovuzozivoze/message.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Holds descriptors (copies of /dev/null) and closes them when destroyed.
class HeldDescriptors {
public:
    HeldDescriptors() = default;
    ~HeldDescriptors() { Release(m_fds.size()); }
    HeldDescriptors(const HeldDescriptors&) = delete;
    HeldDescriptors& operator=(const HeldDescriptors&) = delete;

    // Opens up to `count` more; stops early when the limit is reached.
    void Open(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            m_fds.push_back(fd);
        }
    }
    void Release(std::size_t count) {
        for (std::size_t i = 0; i < count && !m_fds.empty(); ++i) {
            close(m_fds.back());
            m_fds.pop_back();
        }
    }
    std::size_t Count() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
};

// Sets the soft descriptor limit for its lifetime.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit wanted = m_saved;
        wanted.rlim_cur = soft;
        m_ok = soft <= m_saved.rlim_max && setrlimit(RLIMIT_NOFILE, &wanted) == 0;
    }
    ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    bool Ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// The peer answers remote requests with 21 and test-sends with acceptance.
Script Answer(const Bytes& request) {
    if (request.size() >= 4 && request[3] == sim::MSG_MULTS_TEST) return Script{Send(Reply(2, 0))};
    return Script{Send(Reply(1, 21))};
}

TEST(Descriptors, RequestsWorkWithMoreThan1024Open) {
    ScopedDescriptorLimit limit(4096);
    ASSERT_TRUE(limit.Ok()) << "the hard descriptor limit is below 4096";
    ScriptedPeer peer(ServicePort(), Answer);
    HeldDescriptors held;
    held.Open(1100);
    ASSERT_EQ(held.Count(), 1100u);
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GT(next, 1024);  // the library's socket gets a number at least this high
    close(next);
    EXPECT_EQ(ZEPSimRemoteReq(1, "many", "localhost", "", "", 0, 0), 21);
    EXPECT_EQ(ZEPMultsTestSendWin("127.0.0.1", 1, 2, 3, 4), 0);
}

// With `free` descriptors left below the limit. None: the socket cannot be
// created; one: the socket is, but the services look-up cannot open its
// file, which is a failure and not a missing entry.
TEST(Descriptors, ExhaustedLimitGivesTwoAtOnce) {
    ScriptedPeer peer(ServicePort(), Answer);
    const int before = OpenDescriptors();
    for (std::size_t free : {0u, 1u}) {
        {
            ScopedDescriptorLimit limit(256);
            ASSERT_TRUE(limit.Ok());
            HeldDescriptors held;
            held.Open(256);
            held.Release(free);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(ZEPSimRemoteReq(1, "", "localhost", "", "", 0, 0), CSimMessage::SIM_FAILED) << free << " free";
            EXPECT_EQ(ZEPMultsTestSendWin("localhost", 1, 2, 3, 4), -1) << free << " free";
            // No wait of any kind, only the close pauses: well under a second.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << free << " free";
            // A few more left over and the same request goes through.
            held.Release(8);
            EXPECT_EQ(ZEPSimRemoteReq(1, "", "localhost", "", "", 0, 0), 21) << free << " free";
        }
        EXPECT_EQ(OpenDescriptors(), before) << free << " free";
    }
}

struct PathCase {
    const char* name;
    bool listening;
    const char* host;
    const char* services;  // replaces /etc/services when set
    int remoteResult;
    int testSendResult;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class FailingPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FailingPath, KeepsTheDescriptorCount) {
    const PathCase& c = GetParam();
    const int before = OpenDescriptors();
    {
        std::optional<ScopedServices> services;
        if (c.services != nullptr) services.emplace(ServicesText(c.services));
        std::optional<ScriptedPeer> peer;
        if (c.listening) peer.emplace(ServicePort(), Script{Send(Reply(3, 0))});
        EXPECT_EQ(ZEPSimRemoteReq(2, "x", c.host, "y", "z", 0, 0), c.remoteResult);
        EXPECT_EQ(ZEPMultsTestSendWin(c.host, 0, 0, 0, 0), c.testSendResult);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingPath,
    ::testing::Values(PathCase{"refused", false, "127.0.0.1", nullptr, CSimMessage::SIM_FAILED, -1},
                      PathCase{"unresolvable_host", true, "no-such-host.invalid", nullptr, CSimMessage::SIM_FAILED, -1},
                      PathCase{"no_service_entry", true, "127.0.0.1", "", CSimMessage::SIM_NO_SERVICE, -1},
                      PathCase{"reply_of_an_unknown_type", true, "127.0.0.1", nullptr, CSimMessage::SIM_FAILED, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
