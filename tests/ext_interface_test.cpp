// SPDX-License-Identifier: MIT
// The second interface against the scripted peer (inside the sandbox): the
// status, step, error and classic result of every shape a call can end in,
// the caller's limits, and the bytes it sends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "rovuzozivoze.h"
#include "rovuzozivoze_ext.h"
#include "support/bytes.h"
#include "support/sandbox.h"
#include "support/scripted_peer.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Picks which of the two requests a case sends. The expected classic result depends on it, since
// the two requests report the same failure with different values.
enum class Call { TestSend, RemoteRequest };

// One row of the outcome table: the setup first, then what the call must report. Rows are filled
// by position, so a field put in the middle shifts the values of the existing rows. New ones
// belong at the end with a default, like the last four here.
struct OutcomeCase {
    const char* name;
    Call call;
    std::optional<Script> peer;  // none: nothing listens
    PeerOptions peerOptions;
    std::function<void(rvz_options&, std::uint16_t port)> options;  // after rvz_options_init
    rvz_status status;
    rvz_step step;
    int systemError;
    int classicResult;
    // Empty when the call ends before it has an address to try, as at the service and resolve
    // steps.
    std::string address;  // "PORT" stands for the port
    bool servicesEntry = true;
    // Fills the peer's accept queue before the call, so that a connect has to wait instead of
    // being completed.
    bool occupyBacklog = false;
    int sendBuffer = 0;     // caps the sandbox's send buffers (0: the default)
    std::size_t text1 = 2;  // bytes of text1 of a remote request
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

// Replaces the first marker with the real port: with port 4000, "[::1]:PORT" becomes "[::1]:4000".
// Text without the marker comes back unchanged, so an empty expected address stays empty.
std::string WithPort(std::string text, std::uint16_t port) {
    const std::size_t at = text.find("PORT");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
    return text;
}

// Sends a fixed request, so that a case varies just the options and the size of the first text.
// The null second text is valid because its length is 0.
rvz_status MakeCall(Call call, const rvz_options& options, std::size_t text1Size, rvz_outcome& out) {
    if (call == Call::TestSend) return rvz_test_send(&options, 1, 2, 3, -1, &out);
    const std::string text1(text1Size, 'a');
    return rvz_remote_request(&options, 3, text1.data(), text1.size(), nullptr, 0, "xyz", 3, 1, 7, &out);
}

// The same request as MakeCall, on an event-loop handle of its own driven
// by rvz_multi_wait until its one outcome is out.
rvz_status MakeCallThroughHandle(Call call, const rvz_options& options, std::size_t text1Size, rvz_outcome& out) {
    // The handle is local to this one call, so the counts checked below can't include requests of
    // another case.
    rvz_multi* multi = rvz_multi_new();
    if (multi == nullptr) throw std::runtime_error("rvz_multi_new failed");
    // Its address is what matters: it goes in as the request's `user` and must come back with the
    // outcome. The value is not read.
    int tag = 0;
    // Declared outside the conditional below, so the text stays alive until the request has ended.
    const std::string text1(text1Size, 'a');
    const int started = call == Call::TestSend
                            ? rvz_multi_test_send(multi, &options, 1, 2, 3, -1, &tag)
                            : rvz_multi_remote_request(multi, &options, 3, text1.data(), text1.size(), nullptr, 0, "xyz",
                                                       3, 1, 7, &tag);
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which does not
    // compile in a function that returns a status. The null handle above is reported by an
    // exception for the same reason.
    EXPECT_EQ(started, 0);
    void* user = nullptr;
    while (rvz_multi_next(multi, &out, &user) == 0) rvz_multi_wait(multi, -1);
    EXPECT_EQ(user, &tag);
    EXPECT_EQ(rvz_multi_running(multi), 0u);
    // The status returned below is read from `out` after this second call, so a call that finds no
    // outcome has to leave `out` as it was.
    EXPECT_EQ(rvz_multi_next(multi, &out, &user), 0) << "one outcome per request";
    rvz_multi_free(multi);
    return out.status;
}

// Which interface carries the request. Both must report the same outcome for the same case.
enum class Through { BlockingCall, EventLoop };

class OutcomeOf : public ::testing::TestWithParam<std::tuple<OutcomeCase, Through>> {};

// Sets up the sandbox, makes one call and compares the whole outcome. The order matters: the send
// buffers are capped before the peer and the call open their sockets, and the peer exists before
// its backlog is filled.
TEST_P(OutcomeOf, NamesStatusStepErrorAddressAndClassicResult) {
    const OutcomeCase& c = std::get<0>(GetParam());
    const Through through = std::get<1>(GetParam());
    const std::uint16_t port = ServicePort();
    if (c.sendBuffer > 0) LimitSendBuffers(c.sendBuffer);
    // A pointer because some cases have no peer. It is declared at this level so that the peer
    // lives until the checks are done.
    std::unique_ptr<ScriptedPeer> peer;
    if (c.peer) peer = std::make_unique<ScriptedPeer>(port, *c.peer, c.peerOptions);
    if (c.occupyBacklog) OccupyBacklog(port);
    // Takes the entry out of the services for the rest of the test. The port was read above, so
    // the peer still listens on it while the call can't look it up.
    std::optional<ScopedServices> noEntry;
    if (!c.servicesEntry) noEntry.emplace(ServicesText(""));
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    // Runs after the defaults and the host are set, so a case can override either. An empty
    // std::function must be skipped, as calling it throws.
    if (c.options) c.options(options, port);
    // Left uninitialised on purpose of the checks below: the call has to fill the outcome for
    // failures as well as for answers.
    rvz_outcome out;
    const rvz_status status = through == Through::BlockingCall ? MakeCall(c.call, options, c.text1, out)
                                                                : MakeCallThroughHandle(c.call, options, c.text1, out);
    EXPECT_EQ(status, c.status) << out.message;
    // The status is reported twice, as the return value and in the outcome, and the two must
    // agree.
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.step, c.step) << out.message;
    EXPECT_EQ(out.system_error, c.systemError) << out.message;
    EXPECT_EQ(out.classic_result, c.classicResult);
    EXPECT_EQ(std::string(out.address), WithPort(c.address, port));
    // A message is expected for an answered call too, not just for a failure.
    EXPECT_NE(std::string(out.message), "");
}

// What a remote request gives when it fails from the resolve step on. A missing services entry has
// its own value, ZEP_SIM_NO_SERVICE, and a selector out of range gives -1.
constexpr int kFailed = ZEP_SIM_FAILED;
// What a test-send gives for the failures below and also for an answer other than 0: the reply
// with 3 ends as RVZ_ANSWERED, yet its classic result is this one.
constexpr int kNotAccepted = ZEP_MULTS_FAILED;

// Half a second is well under the 3000 ms the silent peers pause, so the limit ends the call and
// not the peer.
const auto kIo500 = [](rvz_options& o, std::uint16_t) { o.io_timeout_ms = 500; };
// Returns an options function that keeps the pointer, not the text. The cases are built before the
// tests run, so pass a string literal or something that lives as long.
const auto kHost = [](const char* host) { return [host](rvz_options& o, std::uint16_t) { o.host = host; }; };

// Combine crosses the cases with both interfaces, so a row added here runs twice. Rows without a
// peer rely on nothing else listening on the service port.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeOf,
    ::testing::Combine(::testing::Values(
        OutcomeCase{"accepted", Call::TestSend, Script{Send(Reply(2, 0))}, {}, {}, RVZ_ANSWERED, RVZ_STEP_DONE, 0,
                    ZEP_MULTS_ACCEPTED, "127.0.0.1:PORT"},
        OutcomeCase{"answered_77", Call::RemoteRequest, Script{Send(Reply(1, 77))}, {}, {}, RVZ_ANSWERED,
                    RVZ_STEP_DONE, 0, 77, "127.0.0.1:PORT"},
        OutcomeCase{"no_services_entry", Call::TestSend, Script{Send(Reply(2, 0))}, {}, {}, RVZ_NO_SERVICE,
                    RVZ_STEP_SERVICE, 0, kNotAccepted, "", false},
        OutcomeCase{"no_services_entry_remote", Call::RemoteRequest, Script{Send(Reply(1, 0))}, {}, {},
                    RVZ_NO_SERVICE, RVZ_STEP_SERVICE, 0, ZEP_SIM_NO_SERVICE, "", false},
        OutcomeCase{"port_given_needs_no_entry", Call::TestSend, Script{Send(Reply(2, 0))}, {},
                    [](rvz_options& o, std::uint16_t port) { o.port = port; }, RVZ_ANSWERED, RVZ_STEP_DONE, 0,
                    ZEP_MULTS_ACCEPTED, "127.0.0.1:PORT", false},
        OutcomeCase{"unresolvable", Call::RemoteRequest, std::nullopt, {}, kHost("no-such-host.invalid"),
                    RVZ_UNRESOLVED, RVZ_STEP_RESOLVE, 0, kFailed, ""},
        OutcomeCase{"ipv4_only_name_for_ipv6", Call::TestSend, std::nullopt, {},
                    [](rvz_options& o, std::uint16_t) {
                        // In the sandbox this name has an IPv4 address alone. Asking for IPv6
                        // leaves nothing to try, so the call ends at the resolve step with no
                        // address, not at connect.
                        o.host = "localhost";
                        o.family = RVZ_FAMILY_IPV6;
                    },
                    RVZ_UNRESOLVED, RVZ_STEP_RESOLVE, 0, kNotAccepted, ""},
        OutcomeCase{"refused", Call::TestSend, std::nullopt, {}, {}, RVZ_REFUSED, RVZ_STEP_CONNECT, ECONNREFUSED,
                    kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"refused_ipv6_literal", Call::RemoteRequest, std::nullopt, {}, kHost("::1"), RVZ_REFUSED,
                    RVZ_STEP_CONNECT, ECONNREFUSED, kFailed, "[::1]:PORT"},
        OutcomeCase{"answered_over_ipv6", Call::TestSend, Script{Send(Reply(2, 0))}, PeerOptions{.ipv6 = true},
                    kHost("::1"), RVZ_ANSWERED, RVZ_STEP_DONE, 0, ZEP_MULTS_ACCEPTED, "[::1]:PORT"},
        // The name gives ::1 first; nothing listens there, so 127.0.0.1 is tried next.
        OutcomeCase{"second_address_answers", Call::TestSend, Script{Send(Reply(2, 0))}, {},
                    kHost("dual.sandbox.test"), RVZ_ANSWERED, RVZ_STEP_DONE, 0, ZEP_MULTS_ACCEPTED,
                    "127.0.0.1:PORT"},
        OutcomeCase{"family_ipv6_skips_ipv4", Call::TestSend, Script{Send(Reply(2, 0))}, {},
                    [](rvz_options& o, std::uint16_t) {
                        // The same name and IPv4 peer as in the case above, but the family leaves
                        // ::1 as the sole candidate. Nothing listens there, so the call is refused
                        // where the other one went on to 127.0.0.1.
                        o.host = "dual.sandbox.test";
                        o.family = RVZ_FAMILY_IPV6;
                    },
                    RVZ_REFUSED, RVZ_STEP_CONNECT, ECONNREFUSED, kNotAccepted, "[::1]:PORT"},
        OutcomeCase{"connect_limit", Call::TestSend, Script{Send(Reply(2, 0))},
                    PeerOptions{.backlog = 0, .startDelayMs = 3000},
                    [](rvz_options& o, std::uint16_t) { o.connect_timeout_ms = 500; }, RVZ_TIMED_OUT,
                    RVZ_STEP_CONNECT, 0, kNotAccepted, "127.0.0.1:PORT", true, true},
        OutcomeCase{"send_limit", Call::RemoteRequest, Script{Pause(3000)},
                    PeerOptions{.readRequest = false, .receiveBuffer = 1024}, kIo500, RVZ_TIMED_OUT, RVZ_STEP_SEND, 0,
                    kFailed, "127.0.0.1:PORT", true, false, 4096, 60000},
        OutcomeCase{"silent", Call::TestSend, Script{Pause(3000)}, {}, kIo500, RVZ_TIMED_OUT, RVZ_STEP_RECEIVE, 0,
                    kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"silent_after_header", Call::TestSend, Script{Send(Frame(2, 4, {})), Pause(3000)}, {}, kIo500,
                    RVZ_TIMED_OUT, RVZ_STEP_RECEIVE, 0, kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"silent_under_call_limit", Call::TestSend, Script{Pause(3000)}, {},
                    [](rvz_options& o, std::uint16_t) { o.timeout_ms = 500; }, RVZ_TIMED_OUT, RVZ_STEP_RECEIVE, 0,
                    kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"closed_before_reply", Call::TestSend, Script{CloseNow()}, {}, {}, RVZ_CLOSED,
                    RVZ_STEP_RECEIVE, 0, kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"closed_after_header", Call::RemoteRequest, Script{Send(Frame(1, 4, {})), CloseNow()}, {}, {},
                    RVZ_CLOSED, RVZ_STEP_RECEIVE, 0, kFailed, "127.0.0.1:PORT"},
        OutcomeCase{"reset", Call::TestSend, Script{ResetNow()}, {}, {}, RVZ_CLOSED, RVZ_STEP_RECEIVE, ECONNRESET,
                    kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"body_length_0", Call::TestSend, Script{Send(Frame(2, 0, {}))}, {}, {}, RVZ_BAD_REPLY,
                    RVZ_STEP_RECEIVE, 0, kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"body_length_6", Call::RemoteRequest, Script{Send(Frame(1, 6, Bytes(6, 0)))}, {}, {},
                    RVZ_BAD_REPLY, RVZ_STEP_RECEIVE, 0, kFailed, "127.0.0.1:PORT"},
        OutcomeCase{"reply_of_other_type", Call::TestSend, Script{Send(Reply(1, 0))}, {}, {}, RVZ_BAD_REPLY,
                    RVZ_STEP_RECEIVE, 0, kNotAccepted, "127.0.0.1:PORT"},
        OutcomeCase{"test_send_refused_by_service", Call::TestSend, Script{Send(Reply(2, 3))}, {}, {}, RVZ_ANSWERED,
                    RVZ_STEP_DONE, 0, kNotAccepted, "127.0.0.1:PORT"}),
                       ::testing::Values(Through::BlockingCall, Through::EventLoop)),
    [](const auto& info) {
        // GoogleTest needs unique names made of letters, digits and underscores. The suffix tells
        // the two runs apart: "reset" and "reset_event_loop".
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Through::EventLoop ? "_event_loop" : "");
    });

// Limits of about half a second end the call within 0.5 to 1.0 s, whatever
// the pause after the close asks for.
struct LimitCase {
    const char* name;
    Script peer;
    std::function<void(rvz_options&)> options;
    rvz_status status;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class CallLimit : public ::testing::TestWithParam<LimitCase> {};

// Measures one blocking call from outside. Both bounds count: an early end breaks the lower one,
// and a limit that starts afresh on some step or pause breaks the upper one.
TEST_P(CallLimit, EndsTheCallWithinItsBound) {
    const LimitCase& c = GetParam();
    ScriptedPeer peer(ServicePort(), c.peer);
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    c.options(options);
    rvz_outcome out;
    // Started after the peer and the options are ready, so that their setup is not counted. The
    // steady clock is not moved by changes of the system time.
    const auto start = steady_clock::now();
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), c.status) << out.message;
    const auto elapsed = steady_clock::now() - start;
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 1000ms);
    // The call's own figure has to include the pause after the close: in "pause_as_asked" the
    // reply comes at once and the pause makes up nearly all of the 500 ms.
    EXPECT_GE(out.elapsed_ms, 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallLimit,
    ::testing::Values(
        LimitCase{"wait_limit", {Pause(3000)}, [](rvz_options& o) { o.io_timeout_ms = 500; }, RVZ_TIMED_OUT},
        LimitCase{"call_limit", {Pause(3000)}, [](rvz_options& o) { o.timeout_ms = 500; }, RVZ_TIMED_OUT},
        LimitCase{"call_limit_over_pieces", SendInPieces(Reply(2, 0), {2, 2, 2, 2, 2}, 200),
                  [](rvz_options& o) { o.timeout_ms = 500; }, RVZ_TIMED_OUT},
        LimitCase{"pause_shortened_to_the_call_limit", {Send(Reply(2, 0))},
                  [](rvz_options& o) {
                      // The limit of the whole call also bounds the pause: 5000 ms are asked for,
                      // but the call must return after about 500. The answer is already in, so the
                      // status stays RVZ_ANSWERED.
                      o.timeout_ms = 500;
                      o.close_pause_ms = 5000;
                  },
                  RVZ_ANSWERED},
        LimitCase{"pause_as_asked", {Send(Reply(2, 0))}, [](rvz_options& o) { o.close_pause_ms = 500; },
                  RVZ_ANSWERED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pause, OneCloseAndOnePauseOfTheDefault100ms) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    const auto start = steady_clock::now();
    // A null outcome is allowed; the status then comes from the return value alone.
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, nullptr), RVZ_ANSWERED);
    const auto elapsed = steady_clock::now() - start;
    // The classic call pauses twice (200 ms); this one once.
    EXPECT_GE(elapsed, 100ms);
    // The 190 ms leave room for a slow machine but stay below the 200 ms that two pauses would
    // take.
    EXPECT_LT(elapsed, 190ms);
}

// Refused before anything is sent: the peer never sees a connection.
struct ArgumentCase {
    const char* name;
    // Called twice by the test, the second time with a null outcome, so it must pass that pointer
    // on without reading it.
    std::function<rvz_status(const rvz_options*, rvz_outcome*)> call;
    // -1 for a selector out of range, kFailed for other faults of a remote request, kNotAccepted
    // for a test-send.
    int classicResult;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class BadArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(BadArgument, SendsNothing) {
    const ArgumentCase& c = GetParam();
    // The peer is up and ready to answer, so that a connection made by mistake would be counted
    // instead of being refused unseen.
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 0))});
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    rvz_outcome out;
    EXPECT_EQ(c.call(&options, &out), RVZ_BAD_ARGUMENT);
    EXPECT_EQ(out.status, RVZ_BAD_ARGUMENT);
    EXPECT_EQ(out.step, RVZ_STEP_ARGUMENTS);
    EXPECT_EQ(out.classic_result, c.classicResult);
    EXPECT_EQ(c.call(&options, nullptr), RVZ_BAD_ARGUMENT);  // no outcome wanted
    // Stopped first, so that the count read next is final.
    peer.Stop();
    EXPECT_EQ(peer.Connections(), 0);
}

// A test-send with the case's options changed by `change`.
std::function<rvz_status(const rvz_options*, rvz_outcome*)> TestSendWith(void (*change)(rvz_options&)) {
    // Captures the function pointer by value, so the returned callable stays valid after this
    // function has ended.
    return [change](const rvz_options* o, rvz_outcome* out) {
        // The caller's options are const and are used again for the second call, so the change
        // goes into a copy.
        rvz_options copy = *o;
        change(copy);
        return rvz_test_send(&copy, 0, 0, 0, 0, out);
    };
}

// Gives three valid texts of one byte, so that the selector or one of the two bytes is the sole
// thing at fault.
rvz_status Remote(const rvz_options* o, int selector, int byte1, int byte2, rvz_outcome* out) {
    return rvz_remote_request(o, selector, "a", 1, "b", 1, "c", 1, byte1, byte2, out);
}

// Values sit just outside their ranges: selectors 0 and 9 around 1 to 8, bytes -1 and 256 around 0
// to 255, port 65536 one past the largest.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgument,
    ::testing::Values(
        ArgumentCase{"selector_0", [](const rvz_options* o, rvz_outcome* out) { return Remote(o, 0, 1, 1, out); }, -1},
        ArgumentCase{"selector_9", [](const rvz_options* o, rvz_outcome* out) { return Remote(o, 9, 1, 1, out); }, -1},
        ArgumentCase{"byte1_256", [](const rvz_options* o, rvz_outcome* out) { return Remote(o, 1, 256, 1, out); },
                     kFailed},
        ArgumentCase{"byte2_negative",
                     [](const rvz_options* o, rvz_outcome* out) { return Remote(o, 8, 0, -1, out); }, kFailed},
        ArgumentCase{"null_text_with_length",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // A null pointer is accepted with length 0, as for the other two texts
                         // here; the length of 3 makes it an error.
                         return rvz_remote_request(o, 1, nullptr, 3, nullptr, 0, nullptr, 0, 0, 0, out);
                     },
                     kFailed},
        ArgumentCase{"texts_too_long_for_one_frame",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // One byte too many: 12 + 30000 + 30000 + 5524 = 65536, which no longer
                         // fits the frame's 16-bit body length. The test of texts at the limit
                         // sends one byte less.
                         const std::string big(30000, 'x');
                         return rvz_remote_request(o, 1, big.data(), big.size(), big.data(), big.size(), big.data(),
                                                   5524, 0, 0, out);
                     },
                     kFailed},
        // Lengths at and past their limits, checked before a byte is read:
        // the texts behind these pointers are a single byte long.
        ArgumentCase{"text3_null_with_length",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // The first two texts are valid, so this passes just if the null check
                         // reaches the third one as well.
                         return rvz_remote_request(o, 1, "a", 1, "b", 1, nullptr, 1, 0, 0, out);
                     },
                     kFailed},
        ArgumentCase{"text_of_size_max",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // Adding the 12 fixed bytes to SIZE_MAX wraps round to 11, which looks
                         // like a small body. The length has to be checked before it is added to
                         // anything.
                         return rvz_remote_request(o, 1, "a", SIZE_MAX, nullptr, 0, nullptr, 0, 0, 0, out);
                     },
                     kFailed},
        ArgumentCase{"text_of_one_tebibyte",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // The low 32 bits of this length are all zero, so narrowing it before the
                         // check would turn it into an empty text. The cast makes the shift happen
                         // in size_t, as an int can't be shifted by 40.
                         return rvz_remote_request(o, 1, "a", 0, "b", std::size_t{1} << 40, nullptr, 0, 0, 0, out);
                     },
                     kFailed},
        ArgumentCase{"lengths_whose_sum_wraps",
                     [](const rvz_options* o, rvz_outcome* out) {
                         // Each of the first two lengths is half the range of size_t, so together
                         // they wrap to 0. With the third the sum is 2 and the body seems to be 14
                         // bytes, which a check of the total alone would accept.
                         return rvz_remote_request(o, 1, "a", SIZE_MAX / 2 + 1, "b", SIZE_MAX / 2 + 1, "c", 2, 0, 0,
                                                   out);
                     },
                     kFailed},
        ArgumentCase{"byte2_256", [](const rvz_options* o, rvz_outcome* out) { return Remote(o, 1, 1, 256, out); },
                     kFailed},
        ArgumentCase{"port_65536", TestSendWith([](rvz_options& o) { o.port = 65536; }), kNotAccepted},
        ArgumentCase{"options_not_initialised", TestSendWith([](rvz_options& o) { o.size = 0; }), kNotAccepted},
        ArgumentCase{"port_70000", TestSendWith([](rvz_options& o) { o.port = 70000; }), kNotAccepted},
        ArgumentCase{"family_5", TestSendWith([](rvz_options& o) { o.family = 5; }), kNotAccepted}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepting side of the limit on texts: the largest body must go out and be answered.
TEST(TextsAtTheLimit, AreSent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 9))});
    const std::string big(30000, 'x');
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    // 12 + 30000 + 30000 + 5523 = 65535, the largest body.
    EXPECT_EQ(rvz_remote_request(&options, 1, big.data(), big.size(), big.data(), big.size(), big.data(), 5523, 0, 0,
                                 nullptr),
              RVZ_ANSWERED);
}

// The same request through both interfaces: the same bytes on the wire.
TEST(Wire, SameFrameAsTheClassicCall) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    // The classic call takes 257 and sends its low byte, 01. The other interface refuses values
    // above 255, so it is given 1 below to produce the same frame. The empty text here matches the
    // null text of length 0 there.
    ASSERT_EQ(ZEPSimRemoteReq(3, "ab", "127.0.0.1", "", "xyz", 257, 7), 5);
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    ASSERT_EQ(rvz_remote_request(&options, 3, "ab", 2, nullptr, 0, "xyz", 3, 1, 7, nullptr), RVZ_ANSWERED);
    ASSERT_EQ(ZEPMultsTestSendWin("127.0.0.1", 1, 2, 3, -1), -1);  // a type-1 reply does not accept it
    ASSERT_EQ(rvz_test_send(&options, 1, 2, 3, -1, nullptr), RVZ_BAD_REPLY);
    peer.Stop();
    const std::vector<Bytes> requests = peer.Requests();
    // ASSERT, because the lines below index the four requests. They are in call order: 0 and 2 are
    // classic, 1 and 3 are from the second interface.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(ToHex(requests[1]), ToHex(requests[0]));
    // Type 1, then body length 0x11 = 17, selector 3, "ab" with its length 2, an empty text as
    // length 0, "xyz" with its length 3, and the bytes 1 and 7: 4 + 4 + 2 + 5 + 2 = 17.
    EXPECT_EQ(ToHex(requests[1]), "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07");
    EXPECT_EQ(ToHex(requests[3]), ToHex(requests[2]));
}

TEST(Wire, ZeroBytesInTextsAreSent) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(1, 5))});
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    rvz_outcome out;
    // The lengths are given explicitly, since strlen would stop at the first zero byte. The last
    // two numbers, 0 and 255, are the ends of the byte range.
    ASSERT_EQ(rvz_remote_request(&options, 2, "a\0b", 3, "\0", 1, "", 0, 0, 255, &out), RVZ_ANSWERED);
    EXPECT_EQ(out.value, 5);
    peer.Stop();
    ASSERT_EQ(peer.Requests().size(), 1u);
    // Body length 0x10 = 16: selector 4, "a\0b" with its length 5, the single zero byte with its
    // length 3, the empty text 2, and the two bytes.
    EXPECT_EQ(ToHex(peer.Requests()[0]), "00 00 00 01 00 10 00 00 00 02 00 03 61 00 62 00 01 00 00 00 00 FF");
}

TEST(Defaults, NullOptionsUseTheServicesEntryAndTheDefaultHost) {
    ScriptedPeer peer(ServicePort(), Script{Send(Reply(2, 0))});
    rvz_outcome out;
    EXPECT_EQ(rvz_test_send(nullptr, 0, 0, 0, 0, &out), RVZ_ANSWERED) << out.message;
    // "localhost" is 127.0.0.1 in the sandbox.
    EXPECT_EQ(std::string(out.address), "127.0.0.1:" + std::to_string(ServicePort()));
}

TEST(Defaults, OptionsInitSetsTheDocumentedValues) {
    rvz_options options;
    rvz_options_init(&options);
    // Init records the size of the struct. A call whose options have size 0 is refused as a bad
    // argument, so options must go through init first.
    EXPECT_EQ(options.size, sizeof(rvz_options));
    EXPECT_EQ(options.host, nullptr);
    EXPECT_EQ(options.port, 0u);
    EXPECT_EQ(options.family, RVZ_FAMILY_ANY);
    EXPECT_EQ(options.timeout_ms, 0u);
    EXPECT_EQ(options.connect_timeout_ms, 0u);
    // 300000 ms are five minutes.
    EXPECT_EQ(options.io_timeout_ms, 300000u);
    EXPECT_EQ(options.close_pause_ms, 100u);
    EXPECT_EQ(options.cancel, nullptr);
}

TEST(Names, EveryStatusAndStepHasOne) {
    // Written out by hand, so a status added to the enum is checked once it gets a row here.
    const std::pair<rvz_status, const char*> statuses[] = {
        {RVZ_ANSWERED, "answered"},  {RVZ_BAD_ARGUMENT, "bad argument"}, {RVZ_NO_SERVICE, "no service"},
        {RVZ_UNRESOLVED, "unresolved"}, {RVZ_REFUSED, "refused"},     {RVZ_UNREACHABLE, "unreachable"},
        {RVZ_TIMED_OUT, "timed out"}, {RVZ_CANCELLED, "cancelled"},   {RVZ_CLOSED, "closed"},
        {RVZ_BAD_REPLY, "bad reply"}, {RVZ_SYSTEM, "system"}};
    for (const auto& [status, name] : statuses) EXPECT_STREQ(rvz_status_name(status), name);
    const std::pair<rvz_step, const char*> steps[] = {
        {RVZ_STEP_ARGUMENTS, "arguments"}, {RVZ_STEP_SERVICE, "service"}, {RVZ_STEP_RESOLVE, "resolve"},
        {RVZ_STEP_SOCKET, "socket"},       {RVZ_STEP_CONNECT, "connect"}, {RVZ_STEP_SEND, "send"},
        {RVZ_STEP_RECEIVE, "receive"},     {RVZ_STEP_DONE, "done"}};
    for (const auto& [step, name] : steps) EXPECT_STREQ(rvz_step_name(step), name);
    // The macro comes from the header and the function from the library, so a mismatch between the
    // two shows up here.
    EXPECT_STREQ(rvz_version(), ROVUZOZIVOZE_VERSION_STRING);
}

// A host with two addresses: the first one's connect runs out of time (a
// full backlog on ::1), the second refuses. Not every address refused, so
// the call is no refusal; the message tells both.
TEST(Outcome, NotEveryAddressRefusedIsNoRefusal) {
    const std::uint16_t port = ServicePort();
    ScriptedPeer blackhole(port, Script{}, PeerOptions{.backlog = 0, .startDelayMs = 10000, .ipv6 = true});
    OccupyBacklog(port, true);
    rvz_options options;
    rvz_options_init(&options);
    options.host = "dual.sandbox.test";  // ::1, then 127.0.0.1
    options.connect_timeout_ms = 300;
    rvz_outcome out;
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_TIMED_OUT) << out.message;
    EXPECT_EQ(out.step, RVZ_STEP_CONNECT);
    EXPECT_EQ(out.system_error, 0);
    EXPECT_EQ(std::string(out.address), "[::1]:" + std::to_string(port));
    EXPECT_NE(std::string(out.message).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << out.message;
}

// The host as the message shows it: one line without control characters,
// the reason kept however long the host.
TEST(Outcome, TheMessageShowsAnyHostOnOneLineWithItsReason) {
    const std::string hosts[] = {"bad\nhost", "tab\there", std::string("esc\x1b[31mred"), std::string(300, 'h')};
    for (const std::string& host : hosts) {
        rvz_options options;
        rvz_options_init(&options);
        options.host = host.c_str();
        // With a port given, the call needs no services entry. Nothing connects to it, as the host
        // fails to resolve first.
        options.port = 1;
        rvz_outcome out;
        EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_UNRESOLVED) << out.message;
        const std::string message = out.message;
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without the cast.
        for (const char c : message) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << message;
        EXPECT_NE(message.find(": no address"), std::string::npos) << message;
        // One less than the array is the longest text it can hold with its terminator, so a
        // message of that length may have been cut.
        EXPECT_LT(message.size(), sizeof out.message - 1) << "cut short: " << message;
    }
}

// A call that starts with its token triggered ends before any step.
TEST(Outcome, ATokenTriggeredBeforeTheCallEndsItAtTheArguments) {
    rvz_cancel* token = rvz_cancel_new();
    ASSERT_NE(token, nullptr);
    rvz_cancel_trigger(token);
    rvz_options options;
    rvz_options_init(&options);
    options.cancel = token;
    rvz_outcome out;
    // Nothing listens in this test, so a call that went on in spite of the token would end as
    // refused.
    EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_CANCELLED);
    EXPECT_EQ(out.step, RVZ_STEP_ARGUMENTS);
    // The options point to the token, so it is freed after the call has returned.
    rvz_cancel_free(token);
}

// A link-local address keeps its zone, as given and as "[...]"-bracketed
// (the form the outcome shows); [::1] is the bracketed literal too.
TEST(Ipv6, ZonesAndBracketsAreKept) {
    const std::uint16_t port = ServicePort();
    // The address must exist on the loopback interface before a peer can listen on it.
    AddLinkLocalToLoopback("fe80::1");
    struct {
        const char* host;
        const char* linkLocal;
        std::string address;
    } cases[] = {
        {"fe80::1%lo", "fe80::1", "[fe80::1%lo]:"},
        {"[fe80::1%lo]", "fe80::1", "[fe80::1%lo]:"},
        {"[::1]", nullptr, "[::1]:"},
    };
    for (const auto& c : cases) {
        // A new peer for each host, destroyed at the end of the pass so that the next one can
        // listen on the same port.
        ScriptedPeer peer(port, Script{Send(Reply(2, 0))}, PeerOptions{.ipv6 = true, .linkLocal = c.linkLocal});
        rvz_options options;
        rvz_options_init(&options);
        options.host = c.host;
        options.port = port;
        rvz_outcome out;
        EXPECT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_ANSWERED) << c.host << ": " << out.message;
        EXPECT_EQ(std::string(out.address), c.address + std::to_string(port)) << c.host;
    }
}

// What the tools explain outcomes with: error names, the services entry.
TEST(ToolsNames, ErrorNamesAndTheServicesEntry) {
    EXPECT_STREQ(rvz_error_name(ECONNREFUSED), "ECONNREFUSED");
    EXPECT_STREQ(rvz_error_name(EPERM), "EPERM");
    EXPECT_STREQ(rvz_error_name(0), "");
    // The port and the error start with values the look-up must replace, so an output left unset
    // fails the checks.
    unsigned int port = 0;
    int error = -1;
    EXPECT_EQ(rvz_service_port(&port, &error), RVZ_ANSWERED);
    EXPECT_EQ(port, ServicePort());
    EXPECT_EQ(error, 0);
    ScopedServices noEntry(ServicesText(""));
    // The pointer for the error may be null.
    EXPECT_EQ(rvz_service_port(&port, nullptr), RVZ_NO_SERVICE);
}

TEST(Message, SaysStepAddressAndError) {
    rvz_options options;
    rvz_options_init(&options);
    options.host = "127.0.0.1";
    rvz_outcome out;
    // No peer is started, so the connect is refused. ASSERT, because the exact text below holds
    // for this outcome alone.
    ASSERT_EQ(rvz_test_send(&options, 0, 0, 0, 0, &out), RVZ_REFUSED);
    EXPECT_EQ(std::string(out.message), "connect to 127.0.0.1:" + std::to_string(ServicePort()) +
                                            ": refused (ECONNREFUSED)");
}

}  // namespace
