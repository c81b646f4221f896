// SPDX-License-Identifier: MIT
#include "cli/help_text.h"

#include "cli/bench_command.h"
#include "cli/diagnose.h"
#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

const char kRemoteReqUsage[] =
    "usage: rovuzozivoze-cli remote-req SELECTOR [--host H] [--port N] [-4 | -6] [--text1 T] [--text2 T]\n"
    "                                   [--text3 T] [--byte1 N] [--byte2 N] [--timeout SECONDS] [--json]\n";
const char kTestSendUsage[] =
    "usage: rovuzozivoze-cli test-send V1 V2 V3 V4 [--host H] [--port N] [-4 | -6] [--timeout SECONDS] [--json]\n";
const char kDiagnoseUsage[] =
    "usage: rovuzozivoze-cli diagnose [--host H] [--port N] [-4 | -6] [--timeout SECONDS] [--json]\n"
    "                                [--remote SELECTOR [--text1 T] [--text2 T] [--text3 T] [--byte1 N] [--byte2 N]]\n";

// Joins number and unit, so that a limit of 10 reads "10 s" in the texts.
std::string Seconds(int seconds) { return std::to_string(seconds) + " s"; }

// Where the request goes: the host, the port and the address family.
const char kAddressOptions[] =
    "--host H           host name, IPv4 or IPv6 address; omitted or empty: the default host\n"
    "                   (localhost); every address it has is tried in turn until one accepts\n"
    "--port N           the service's port (1..65535); omitted: the \"KAVONDREX\"/tcp services entry's\n"
    "-4, -6             only the host's IPv4 (-4) or IPv6 (-6) addresses; the numbers -4 and -6\n"
    "                   go after '--'\n";
const char kHelpOption[] = "-h, --help         this text\n";
const char kJsonOption[] =
    "--json             print the whole outcome on stdout instead, as one JSON object on one line:\n"
    "                   command, status, step, value, reply_type, system_error,\n"
    "                   system_error_name, address, message, elapsed_ms, classic_result (null\n"
    "                   where absent); the exit status stays the same\n";

std::string TimeoutOption() {
    return "--timeout SECONDS  the limit of the whole request (0.001.." + std::to_string(kMaxTimeoutSeconds) +
           ", e.g. 0.5): then it ends\n"
           "                   with exit status 3; without it the library waits up to " +
           Seconds(sim::SIM_REQUEST_TIMEOUT) + " per\n"
           "                   step, the connect as long as the system lets it\n";
}

// The texts and bytes of a remote request.
std::string RemoteRequestOptions() {
    return "--text1 T          the first text, sent as given, without terminator; omitted: empty\n"
           "--text2 T          the second text, the same way\n"
           "--text3 T          the third text, the same way\n"
           "--byte1 N          the first byte, 0..255 (the classic functions send an int's low 8\n"
           "                   bits: give those); omitted: 0\n"
           "--byte2 N          the second byte, the same way\n";
}

// For the two commands that print a bare result. diagnose leaves it out, since its output is a
// report of the steps.
const char kRequestOutput[] =
    "stdout holds what the classic function returns for the same exchange; stderr says what\n"
    "happened: the status, the step, the address and the system's error.\n";

const char kRequestExits[] =
    "exit status: 0 the service's answer, 1 a failure code (also a service answer of -1, 2 or 8),\n"
    "             2 a usage error, a selector outside 1..8 too (nothing was sent), 3 a time limit\n"
    "             ran out (--timeout, or the library's), 130 cancelled by Ctrl-C\n";

}  // namespace

const char kSynopsis[] =
    "usage: rovuzozivoze-cli remote-req SELECTOR [--host H] [--port N] [-4 | -6] [--text1 T] [--text2 T]\n"
    "                                   [--text3 T] [--byte1 N] [--byte2 N] [--timeout SECONDS] [--json]\n"
    "       rovuzozivoze-cli test-send V1 V2 V3 V4 [--host H] [--port N] [-4 | -6] [--timeout SECONDS] [--json]\n"
    "       rovuzozivoze-cli diagnose [--host H] [--port N] [-4 | -6] [--timeout SECONDS] [--json]\n"
    "                                [--remote SELECTOR [--text1 T] [--text2 T] [--text3 T] [--byte1 N] [--byte2 N]]\n"
    "       rovuzozivoze-cli bench remote-req SELECTOR ... | test-send V1 V2 V3 V4 [--concurrency N]\n"
    "                              [--duration SECONDS | --requests N] [--pause MS] [--json] ...\n"
    "       rovuzozivoze-cli COMMAND --help | help [COMMAND] | --help | --version\n";

std::string ProgramHelp() {
    return std::string(kSynopsis) +
           "\n"
           "remote-req  sends a remote request; prints on stdout what ZEPSimRemoteReq returns for it,\n"
           "            and on stderr what happened.\n"
           "test-send   sends a test-send request with four integers; prints what ZEPMultsTestSendWin\n"
           "            returns for it.\n"
           "diagnose    sends one request (a test-send of 0 0 0 0, or with --remote the remote\n"
           "            request described) and explains each step (services entry, port, host,\n"
           "            socket, connect, send, reply) up to the first that failed.\n"
           "bench       sends one kind of request again and again, many in flight at once from\n"
           "            one thread, and reports the rate, the latency and the failures.\n"
           "help        this text (also --help, -h); 'help COMMAND' (or 'COMMAND --help')\n"
           "            explains that command and its options.\n"
           "version     the program's version (also --version, -V).\n"
           "\n"
           "The requests go through librovuzozivoze-ext, the library's second interface.\n"
           "\n"
           "exit status: 0 a service answer (diagnose: every step passed), 1 a failure code\n"
           "             (diagnose: a step failed), 2 a usage error (nothing was sent),\n"
           "             3 a time limit ran out before a result came, 130 cancelled by Ctrl-C\n";
}

std::string CommandHelp(Command command) {
    switch (command) {
        case Command::RemoteReq:
            return std::string(kRemoteReqUsage) +
                   "\n"
                   "Sends a remote request. stdout gets a bare integer, what ZEPSimRemoteReq returns for\n"
                   "the same exchange: -1 (selector refused), 2 (the request failed) and 8 (no services\n"
                   "entry) are failure codes, anything else is the service's answer.\n" +
                   kRequestOutput +
                   "\n"
                   "SELECTOR           1..8; any other is passed on, and the library refuses it (-1)\n" +
                   kAddressOptions + RemoteRequestOptions() + TimeoutOption() + kJsonOption + kHelpOption + "\n" +
                   kRequestExits;
        case Command::TestSend:
            return std::string(kTestSendUsage) +
                   "\n"
                   "Sends a test-send request with four integers. stdout gets what ZEPMultsTestSendWin\n"
                   "returns for it: 0 the service accepted them, -1 not (refused, or the request failed).\n" +
                   kRequestOutput +
                   "\n"
                   "V1 V2 V3 V4        four decimal integers that fit an int (negative ones too)\n" +
                   kAddressOptions + TimeoutOption() + kJsonOption + kHelpOption + "\n" + kRequestExits;
        case Command::Diagnose:
            return std::string(kDiagnoseUsage) +
                   "\n"
                   "Sends one request, a test-send of 0 0 0 0 or with --remote a remote request, and prints\n"
                   "one line per step (services entry, port, host, socket, connect, send, reply) up to the\n"
                   "first that failed, with the reason.\n"
                   "\n" +
                   std::string(kAddressOptions) +
                   "--timeout SECONDS  the limit of each wait of the request, the connect included (0.001.." +
                   std::to_string(kMaxTimeoutSeconds) + ");\n"
                   "                   default " + Seconds(kDiagnoseWaitSeconds) +
                   " (a request function allows " + Seconds(sim::SIM_REQUEST_TIMEOUT) + ")\n" +
                   "--remote SELECTOR  send a remote request with this selector (1..8) instead;\n"
                   "                   the texts and bytes below need it\n" +
                   RemoteRequestOptions() +
                   "--json             print one JSON object on one line instead: the outcome's members as\n"
                   "                   remote-req --json prints them, then passed (true or false) and\n"
                   "                   steps, each with name, passed and detail, up to the first that\n"
                   "                   failed\n" +
                   kHelpOption +
                   "\n"
                   "exit status: 0 every step passed, 1 a step failed, 2 a usage error (nothing was sent),\n"
                   "             130 cancelled by Ctrl-C\n";
        case Command::Bench:
            return BenchHelp();
        default:
            return ProgramHelp();
    }
}

}  // namespace cli
