// SPDX-License-Identifier: MIT
// rovuzozivoze-server against bad clients and at its edges: malformed frames
// are logged and closed while service goes on, many connections are served
// at once, signals end it cleanly, and its start-up options.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/child_process.h"
#include "support/example_frames.h"
#include "support/raw_client.h"
#include "support/sandbox.h"
#include "support/server_process.h"

namespace {

using namespace testing_support;
using tool_testing::Ending;
using tool_testing::RawConnection;
using tool_testing::ServerProcess;

const char* const kRemoteReq = testing_support::kExampleRemoteReq;
// The answer to it: the selector, 3.
const char kRemoteReqReply[] = "00 00 00 01 00 04 00 00 00 03";

// `logged` is matched as a part of the line, so a case may leave out the bytes quoted in brackets
// after the reason, which would be long for some of the frames.
struct MalformedCase {
    const char* name;
    Bytes bytes;
    bool endSending;     // the client half-closes after sending
    const char* logged;  // part of the "bad request" line
};

class ServerMalformedFrame : public ::testing::TestWithParam<MalformedCase> {};

// The order matters: the bad client is finished with first, then the log is checked, and last a
// valid request goes to the same process over a new connection, which shows that it survived.
TEST_P(ServerMalformedFrame, IsLoggedAndClosedAndServiceGoesOn) {
    const MalformedCase& c = GetParam();
    // Frames that stay incomplete end only through this limit, and the expected messages repeat
    // the number.
    ServerProcess server({"--read-limit", "300"});
    {
        RawConnection client(server.Port());
        client.Send(c.bytes);
        if (c.endSending) client.ShutdownSend();
        const tool_testing::Answer answer = client.Read();
        // A bad request gets no reply at all, not even a refusal.
        EXPECT_EQ(ToHex(answer.bytes), "");
        // Closed in order, or reset when unread request bytes were left over.
        EXPECT_NE(answer.ending, Ending::Quiet);
    }
    const std::string line = server.WaitForLine(" bad request: ");
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("; closing")) << line;
    EXPECT_EQ(ToHex(tool_testing::Exchange(server.Port(), Hex(kRemoteReq)).bytes), kRemoteReqReply);
}

// Copies the characters without a terminating NUL, so the server receives exactly the text.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// In third_text_past_the_body three bytes follow the length 2, so the text alone would fit. It is
// refused because the two single bytes after the texts must fit as well: 2 + 2 is more than 3. In
// bytes_left_over the selector, three empty texts and two bytes use 12 of the 14, leaving 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerMalformedFrame,
    ::testing::Values(
        MalformedCase{"short_header", Hex("00 00 00"), true, "the client closed after 3 of 6 header bytes (00 00 00)"},
        MalformedCase{"short_body", Hex("00 00 00 02 00 10 00 00 00 01"), true,
                      "the client closed after 4 of 16 body bytes (00 00 00 02 00 10 00 00 00 01)"},
        MalformedCase{"never_finished_header", Hex("00 00"), false, "incomplete after 300 ms: 2 of 6 header bytes"},
        MalformedCase{"never_finished_body", Hex("00 00 00 01 FF FF 00 00 00 01"), false,
                      "incomplete after 300 ms: 4 of 65535 body bytes"},
        MalformedCase{"unknown_type", Hex("00 00 00 07 00 04 00 00 00 00"), false, "unknown frame type 7 (00 00 00 07 00 04)"},
        MalformedCase{"garbage", Text("GET / HTTP/1.0\r\n\r\n"), false, "unknown frame type 1195725856"},
        MalformedCase{"oversized_test_send", Frame(2, 4096, Bytes(4096, 0)), false, "test-send with body length 4096, not 16"},
        MalformedCase{"undersized_test_send", Frame(2, 4, Bytes(4, 0)), false, "test-send with body length 4, not 16"},
        MalformedCase{"remote_req_under_12", Frame(1, 11, Bytes(11, 0)), false,
                      "remote request with body length 11, under the 12 it needs"},
        MalformedCase{"text_past_the_body", Frame(1, 12, Hex("00 00 00 01 00 FF 00 00 00 00 00 00")), false,
                      "text field 1 (length 255) runs past the body"},
        MalformedCase{"third_text_past_the_body", Frame(1, 13, Hex("00 00 00 01 00 00 00 00 00 02 61 00 00")), false,
                      "text field 3 (length 2) runs past the body"},
        MalformedCase{"bytes_left_over", Frame(1, 14, Hex("00 00 00 01 00 00 00 00 00 00 01 02 03 04")), false,
                      "2 bytes left over after the fields (body length 14)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerConcurrency, AnswersManyClientsWhileOneHangs) {
    // The limit has to outlast all the exchanges below; otherwise the stuck client would be
    // dropped and its "bad request" line would fail the last check.
    ServerProcess server({"--read-limit", "20000"});
    // A client that never finishes its request holds one connection...
    RawConnection stuck(server.Port());
    // Four of the six header bytes: the type is known, the length never comes.
    stuck.Send(Hex("00 00 00 01"));
    // ...while many others are answered, at the same time, each its own way.
    constexpr int kClients = 32;
    std::vector<std::thread> clients;
    // Sized before the threads start, so each writes to its own element and the vector never
    // reallocates under them. That is why no lock is needed.
    std::vector<std::string> answers(kClients);
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        clients.emplace_back([&, i] {
            const std::uint8_t selector = static_cast<std::uint8_t>(1 + i % 8);
            // Selector, a text of one letter, two empty texts and two single bytes make 4 + 3 + 2
            // + 2 + 2 = 13. Client 9, for example, sends selector 2 and the letter 'j', and must
            // get 2 back.
            const Bytes body{0, 0, 0, selector, 0, 1, static_cast<std::uint8_t>('a' + i % 26), 0, 0, 0, 0,
                             static_cast<std::uint8_t>(i), 0};
            answers[i] = ToHex(tool_testing::Exchange(server.Port(), Frame(1, 13, body)).bytes);
        });
    }
    // The answers may be read only after the joins, which make the threads' writes visible here.
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(answers[i], ToHex(Reply(1, 1 + i % 8))) << "client " << i;
    }
    EXPECT_EQ(server.WaitForLine(" bad request: ", 100), "");  // the stuck client is still waited for
}

// Hundreds of clients that send nothing, or a byte now and then, each hold
// a connection until their read limit ends it; a well-behaved client that
// comes after them must still be answered at once.
TEST(ServerStarvation, IdleAndSlowDripClientsDoNotKeepAWellBehavedOneOut) {
    // Long enough that no held connection is freed by the limit while the well-behaved client is
    // being timed.
    ServerProcess server({"--read-limit", "30000"});
    constexpr int kIdle = 300;
    constexpr int kDripping = 100;
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::vector<std::unique_ptr<RawConnection>> dripping;
    // The vectors own the connections and keep them open until the test ends.
    for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(server.Port()));
    for (int i = 0; i < kDripping; ++i) {
        dripping.push_back(std::make_unique<RawConnection>(server.Port()));
        dripping.back()->Send(Hex("00 00 00 01 FF FF"));  // a remote request of 65,535 body bytes...
    }
    // Written by this thread and read by the dripping one, hence atomic.
    std::atomic<bool> done{false};
    std::thread drip([&] {
        while (!done) {  // ...that arrive one byte at a time
            // At five bytes a second a body of 65,535 bytes would take more than three and a half
            // hours, so no request completes during the test. The vector is filled before the
            // thread starts and is not changed afterwards.
            for (auto& connection : dripping) connection->Send(Bytes{0});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // The clock starts once the 400 connections are made, so only the one exchange is measured.
    const auto start = std::chrono::steady_clock::now();
    const tool_testing::Answer answer = tool_testing::Exchange(server.Port(), Hex(kRemoteReq));
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread is stopped and joined before any check, since destroying a std::thread that is
    // still joinable ends the program.
    done = true;
    drip.join();
    EXPECT_EQ(ToHex(answer.bytes), kRemoteReqReply);
    EXPECT_EQ(answer.ending, Ending::Closed);
    // Long before the read limit could have freed any of the others.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(server.WaitForLine(" busy: ", 100), "");
}

TEST(ServerStop, SigtermWhenIdleEndsWithZero) {
    ServerProcess server;
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    // Fatal because back() on an empty list is undefined.
    ASSERT_FALSE(server.Lines().empty());
    EXPECT_EQ(server.Lines().back(), "stopped");
}

TEST(ServerStop, SigintEndsHeldAndPacedConnectionsWithZero) {
    ServerProcess silent({"--fault", "silent"});
    // The first server already holds the default port, so the second asks for a free one.
    ServerProcess slow({"--port", "0", "--fault", "slow:60000"});
    RawConnection held(silent.Port());
    held.Send(Hex(kRemoteReq));
    RawConnection paced(slow.Port());
    paced.Send(Hex(kRemoteReq));
    // Both signals wait until the log shows that the request has reached its fault. A signal sent
    // earlier could find a connection whose request had not been read yet.
    ASSERT_NE(silent.WaitForLine("fault=silent"), "");
    ASSERT_NE(slow.WaitForLine("fault=slow:60000"), "");
    // Both clients are still connected and neither has its full reply, so an exit status here
    // shows that the stop does not wait for them.
    EXPECT_EQ(silent.Stop(SIGINT), 0);
    EXPECT_EQ(slow.Stop(SIGINT), 0);
    EXPECT_EQ(held.Read().ending, Ending::Closed);
    const tool_testing::Answer answer = paced.Read();
    EXPECT_EQ(ToHex(answer.bytes), "00");  // one byte of ten went out before the stop
    EXPECT_EQ(answer.ending, Ending::Closed);
}

// One line in the format of a services file: name, port and protocol.
const char kPortZeroEntry[] = "KAVONDREX\t0/tcp\n";

// Exit status and `usage` are separate fields because they do not go together: the entry of port 0
// ends with 2 but prints no synopsis.
struct StartCase {
    const char* name;
    std::vector<std::string> args;
    const char* services;  // the services file's extra lines; nullptr: the sandbox's own entry
    int exitStatus;
    const char* err;  // part of stderr
    bool usage;       // the synopsis follows (a command-line error)
};

class ServerStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ServerStart, RefusesToStartWithTheReason) {
    const StartCase& c = GetParam();
    // The optional is declared outside the if, so the replaced services file lasts until the
    // server has run, and cases without one construct nothing.
    std::optional<ScopedServices> services;
    if (c.services != nullptr) services.emplace(ServicesText(c.services));
    const tool_testing::ProcessResult run = tool_testing::RunServer(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // Comparing two booleans checks the absence of the synopsis as well as its presence. The
    // newline in front requires it to start a line of its own after the reason.
    EXPECT_EQ(run.err.find("\nusage: rovuzozivoze-server") != std::string::npos, c.usage) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStart,
    ::testing::Values(
        StartCase{"unknown_fault", {"--fault", "loud"}, nullptr, 2, "--fault: unknown mode 'loud'", true},
        StartCase{"slow_without_ms", {"--fault", "slow:"}, nullptr, 2, "--fault slow:MS: '' is not a number", true},
        StartCase{"slow_zero", {"--fault", "slow:0"}, nullptr, 2, "--fault slow:MS: '0' is outside 1..600000", true},
        StartCase{"port_too_big", {"--port", "65536"}, nullptr, 2, "--port: '65536' is outside 0..65535", true},
        StartCase{"value_not_an_int", {"--value", "1.5"}, nullptr, 2, "--value: '1.5' is not a number", true},
        StartCase{"read_limit_zero", {"--read-limit", "0"}, nullptr, 2, "--read-limit: '0' is outside 1..3600000",
                  true},
        StartCase{"flag_with_value", {"--refuse=yes"}, nullptr, 2, "option --refuse takes no value", true},
        StartCase{"positional", {"47001"}, nullptr, 2, "unexpected argument '47001'", true},
        StartCase{"exec_without_a_command", {"--exec"}, nullptr, 2,
                  "--exec: give the command after '--': --exec -- CMD [ARG...]", true},
        StartCase{"exec_with_dashes_alone", {"--exec", "--"}, nullptr, 2,
                  "--exec: give the command after '--': --exec -- CMD [ARG...]", true},
        StartCase{"exec_command_without_dashes", {"--exec", "true"}, nullptr, 2, "unexpected argument 'true'", true},
        StartCase{"command_without_exec", {"--", "true"}, nullptr, 2, "a command after '--' is run only with --exec",
                  true},
        StartCase{"mistyped_option", {"--log-frame"}, nullptr, 2,
                  "unknown option '--log-frame' (did you mean '--log-frames'?)", true},
        StartCase{"no_services_entry", {}, "", 1, "no \"KAVONDREX\"/tcp entry", false},
        // A client connects to the entry's port: a service on any other serves nobody.
        StartCase{"services_entry_of_port_0", {}, kPortZeroEntry, 2,
                  "the \"KAVONDREX\"/tcp services entry gives port 0, where no client can reach a service", false},
        StartCase{"unresolvable_listen", {"--listen", "no-such-host.invalid"}, nullptr, 1,
                  "--listen: 'no-such-host.invalid' is not an IPv4 or IPv6 address", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerStart, ListensOnTheServicesPortByDefault) {
    ServerProcess server;
    // The expected port is looked up by the test itself, so the line must agree with the services
    // entry and not with a fixed number.
    EXPECT_EQ(server.ListeningLine(), "listening on 127.0.0.1:" + std::to_string(ServicePort()));
}

TEST(ServerStart, PortZeroPicksAFreePortAndServesThere) {
    ServerProcess server({"--port", "0", "--listen", "127.0.0.2"});
    EXPECT_NE(server.Port(), 0);
    EXPECT_EQ(server.ListeningLine(), "listening on 127.0.0.2:" + std::to_string(server.Port()));
    RawConnection client(server.Port(), "127.0.0.2");
    client.Send(Hex(kRemoteReq));
    EXPECT_EQ(ToHex(client.Read().bytes), kRemoteReqReply);
}

struct ListenCase {
    const char* name;
    const char* listen;
    const char* listening;             // the listening line's addresses, PORT for the port
    std::vector<const char*> clients;  // addresses a client connects to and is answered at
};

class ServerListen : public ::testing::TestWithParam<ListenCase> {};

// IPv6 addresses, "::" for both families, and a name on each of its
// addresses, as a client of the second interface may try either.
TEST_P(ServerListen, ServesEveryAddressItNames) {
    const ListenCase& c = GetParam();
    ServerProcess server({"--port", "0", "--listen", c.listen});
    std::string expected = std::string("listening on ") + c.listening;
    for (std::size_t at; (at = expected.find("PORT")) != std::string::npos;) {
        expected.replace(at, 4, std::to_string(server.Port()));
    }
    EXPECT_EQ(server.ListeningLine(), expected);
    for (const char* client : c.clients) {
        RawConnection connection(server.Port(), client);
        connection.Send(Hex(kRemoteReq));
        EXPECT_EQ(ToHex(connection.Read().bytes), kRemoteReqReply) << client;
    }
    const std::string peer = std::string(c.clients.front()).find(':') != std::string::npos
                                 ? "[" + std::string(c.clients.front()) + "]:"
                                 : std::string(c.clients.front()) + ":";
    const std::string line = server.WaitForLine(" type=1 remote-req ");
    EXPECT_EQ(line.find(" " + peer), 23u) << line;  // after the time stamp
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListen,
    ::testing::Values(ListenCase{"ipv6_loopback", "::1", "[::1]:PORT", {"::1"}},
                      ListenCase{"dual_stack_any", "::", "[::]:PORT", {"::1", "127.0.0.1"}},
                      ListenCase{"name_of_both_families", "dual.sandbox.test", "[::1]:PORT, 127.0.0.1:PORT",
                                 {"::1", "127.0.0.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --port 0 asks for any free port on purpose, whatever the entry says.
TEST(ServerStart, PortZeroOptionServesBesideAnEntryOfPortZero) {
    // Must come before the server, which reads the entry at its start. Without --port the same
    // entry makes the start fail, as services_entry_of_port_0 above shows.
    ScopedServices services(ServicesText(kPortZeroEntry));
    ServerProcess server({"--port", "0"});
    EXPECT_NE(server.Port(), 0);
    EXPECT_EQ(ToHex(tool_testing::Exchange(server.Port(), Hex(kRemoteReq)).bytes), kRemoteReqReply);
}

TEST(ServerStart, PortInUseEndsWithOneAndNamesTheError) {
    // Stays alive to the end of the test and so keeps the default port taken while the second
    // server tries it.
    ServerProcess first;
    const tool_testing::ProcessResult second = tool_testing::RunServer({});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(ServicePort())), std::string::npos)
        << second.err;
    // The match stops before the number, because the value of EADDRINUSE differs between
    // platforms.
    EXPECT_NE(second.err.find("(EADDRINUSE, error "), std::string::npos) << second.err;
}

}  // namespace
