// SPDX-License-Identifier: MIT
// What CSimMessage::Exchange records about where it ended: the step that
// failed, that step's code and the platform error behind it. The result
// itself stays SIM_OK, SIM_FAILED or SIM_NO_SERVICE.
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <memory>
#include <optional>
#include <string>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/socket.h"
#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;

struct RecordCase {
    const char* name;
    std::string host;
    std::optional<Script> peer;  // none: nothing listens
    bool servicesEntry;
    int result;
    ExchangeStep step;
    int code;  // the CSimSocket code of the failed step
    ExchangeStatus status;
    plat::Error error;
    std::size_t received;  // reply bytes kept in the record
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its bytes, so it has to stay in the namespace of RecordCase.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class ExchangeRecordOf : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ExchangeRecordOf, NamesTheStepTheCodeAndThePlatformError) {
    const RecordCase& c = GetParam();
    const std::uint16_t port = ServicePort();
    std::unique_ptr<ScriptedPeer> peer;
    if (c.peer) peer = std::make_unique<ScriptedPeer>(port, *c.peer);
    std::optional<ScopedServices> noEntry;
    if (!c.servicesEntry) noEntry.emplace(ServicesText(""));
    CSimMessage message;
    message.BuildMultsTest(c.host, 0, 0, 0, 0);
    EXPECT_EQ(message.Exchange(1), c.result);
    const ExchangeRecord& record = message.LastExchange();
    EXPECT_EQ(record.step, c.step);
    EXPECT_EQ(record.socketResult, c.code);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.error.kind, c.error.kind);
    // The resolver's own code depends on whether a DNS server is reachable.
    if (!c.error.Is(plat::ErrorKind::Resolver)) {
        EXPECT_EQ(record.error.code, c.error.code);
    }
    EXPECT_EQ(record.received.size(), c.received);
    if (c.step > ExchangeStep::Lookup) {
        EXPECT_EQ(record.port, port);
    }
    if (c.step > ExchangeStep::Resolve) {
        EXPECT_EQ(record.endpoint.Text(), "127.0.0.1:" + std::to_string(port));
    }
}

constexpr auto kFailed = CSimMessage::SIM_FAILED;

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeRecordOf,
    ::testing::Values(
        RecordCase{"accepted", "127.0.0.1", Script{Send(Reply(2, 0))}, true, CSimMessage::SIM_OK, ExchangeStep::Done, 0,
                   ExchangeStatus::Answered, {}, 0},
        RecordCase{"no_services_entry", "127.0.0.1", Script{Send(Reply(2, 0))}, false, CSimMessage::SIM_NO_SERVICE,
                   ExchangeStep::Lookup, 0, ExchangeStatus::NoService, {}, 0},
        RecordCase{"unresolvable_host", "no-such-host.invalid", std::nullopt, true, kFailed, ExchangeStep::Resolve,
                   CSimSocket::SOCK_ERROR, ExchangeStatus::Unresolved, plat::Error::Resolver(EAI_NONAME), 0},
        RecordCase{"refused", "localhost", std::nullopt, true, kFailed, ExchangeStep::Connect, -plat::kErrConnRefused,
                   ExchangeStatus::Refused, plat::Error::System(ECONNREFUSED), 0},
        RecordCase{"silence", "127.0.0.1", Script{Pause(2500)}, true, kFailed, ExchangeStep::Receive,
                   CSimSocket::SOCK_TIMEOUT, ExchangeStatus::TimedOut, plat::Error::Of(plat::ErrorKind::TimedOut), 0},
        RecordCase{"closed_after_header", "127.0.0.1", Script{Send(Frame(2, 4, {})), CloseNow()}, true, kFailed,
                   ExchangeStep::Receive, CSimSocket::SOCK_CLOSED, ExchangeStatus::Closed, plat::Error::Of(plat::ErrorKind::Closed), 6},
        RecordCase{"reset", "127.0.0.1", Script{ResetNow()}, true, kFailed, ExchangeStep::Receive,
                   CSimSocket::SOCK_ERROR, ExchangeStatus::Closed, plat::Error::System(ECONNRESET), 0},
        RecordCase{"body_length_6", "127.0.0.1", Script{Send(Frame(2, 6, Bytes(6, 0)))}, true, kFailed,
                   ExchangeStep::Reply, 0, ExchangeStatus::BadReply, {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
