// SPDX-License-Identifier: MIT
#include "cli/help_text.h"

#include "cli/diagnose.h"
#include "rovuzozivoze/protocol.h"

namespace cli {

namespace {

const char kRemoteReqUsage[] =
    "usage: rovuzozivoze-cli remote-req SELECTOR [--host H] [--text1 T] [--text2 T] [--text3 T]\n"
    "                                   [--byte1 N] [--byte2 N] [--timeout SECONDS]\n";
const char kTestSendUsage[] = "usage: rovuzozivoze-cli test-send V1 V2 V3 V4 [--host H] [--timeout SECONDS]\n";
const char kDiagnoseUsage[] =
    "usage: rovuzozivoze-cli diagnose [--host H] [--timeout SECONDS]\n"
    "                                [--remote SELECTOR [--text1 T] [--text2 T] [--text3 T] [--byte1 N] [--byte2 N]]\n";

std::string Seconds(int seconds) { return std::to_string(seconds) + " s"; }


const char kHostOption[] =
    "--host H           host name or dotted IPv4 address; omitted or empty: the default host\n"
    "                   (localhost)\n";
const char kHelpOption[] = "-h, --help         this text\n";

std::string TimeoutOption() {
    return "--timeout SECONDS  give up waiting after SECONDS (1.." + std::to_string(kMaxTimeoutSeconds) +
           ") with exit status 3 and\n"
           "                   nothing on stdout (the request may still reach the service); without\n"
           "                   it the library waits up to " + Seconds(sim::SIM_REQUEST_TIMEOUT) +
           " per step, the connect as long as\n"
           "                   the system lets it\n";
}

// The texts and bytes of a remote request.
std::string RemoteRequestOptions() {
    return "--text1 T          the first text, sent as given, without terminator; omitted: empty\n"
           "--text2 T          the second text, the same way\n"
           "--text3 T          the third text, the same way\n"
           "--byte1 N          an integer whose low 8 bits are sent; omitted: 0\n"
           "--byte2 N          the second byte, the same way\n";
}

const char kRequestExits[] =
    "exit status: 0 the service's answer, 1 a failure code (an answer equal to one looks the\n"
    "             same), 2 a usage error (nothing was sent), 3 --timeout passed first\n";

}  // namespace

const char kSynopsis[] =
    "usage: rovuzozivoze-cli remote-req SELECTOR [--host H] [--text1 T] [--text2 T] [--text3 T]\n"
    "                                   [--byte1 N] [--byte2 N] [--timeout SECONDS]\n"
    "       rovuzozivoze-cli test-send V1 V2 V3 V4 [--host H] [--timeout SECONDS]\n"
    "       rovuzozivoze-cli diagnose [--host H] [--timeout SECONDS] [--remote SELECTOR [--text1 T] [--text2 T]\n"
    "                                [--text3 T] [--byte1 N] [--byte2 N]]\n"
    "       rovuzozivoze-cli COMMAND --help | help [COMMAND] | --help | --version\n";

std::string ProgramHelp() {
    return std::string(kSynopsis) +
           "\n"
           "remote-req  sends a remote request (ZEPSimRemoteReq); prints the result on stdout, its\n"
           "            meaning on stderr.\n"
           "test-send   sends a test-send request with four integers (ZEPMultsTestSendWin).\n"
           "diagnose    sends one request through the library's own exchange (a test-send of\n"
           "            0 0 0 0, or with --remote the remote request described) and explains each\n"
           "            step (socket, services entry, port, host, connect, send, reply) up to the\n"
           "            first that failed.\n"
           "help        this text (also --help, -h); 'help COMMAND' (or 'COMMAND --help')\n"
           "            explains that command and its options.\n"
           "version     the program's version (also --version, -V).\n"
           "\n"
           "exit status: 0 a service answer (diagnose: every step passed), 1 a failure code\n"
           "             (diagnose: a step failed), 2 a usage error (nothing was sent),\n"
           "             3 --timeout passed before a result came\n";
}

std::string CommandHelp(Command command) {
    switch (command) {
        case Command::RemoteReq:
            return std::string(kRemoteReqUsage) +
                   "\n"
                   "Sends a remote request through ZEPSimRemoteReq. The result goes to stdout as a bare\n"
                   "integer, its meaning to stderr: -1 (selector refused), 2 (the request failed) and 8\n"
                   "(no services entry) are failure codes, anything else is the service's answer.\n"
                   "\n" +
                   "SELECTOR           1..8; any other is passed on, and the library refuses it (-1)\n" +
                   kHostOption + RemoteRequestOptions() + TimeoutOption() + kHelpOption + "\n" + kRequestExits;
        case Command::TestSend:
            return std::string(kTestSendUsage) +
                   "\n"
                   "Sends a test-send request with four integers through ZEPMultsTestSendWin and prints\n"
                   "its result: 0 the service accepted them, -1 not (refused, or the request failed).\n"
                   "\n"
                   "V1 V2 V3 V4        four decimal integers that fit an int (negative ones too)\n" +
                   kHostOption + TimeoutOption() + kHelpOption + "\n" + kRequestExits;
        case Command::Diagnose:
            return std::string(kDiagnoseUsage) +
                   "\n"
                   "Sends one request through the library's own exchange, a test-send of 0 0 0 0 or with\n"
                   "--remote a remote request, and prints one line per step (socket, services entry, port,\n"
                   "host, connect, send, reply) up to the first that failed, with the reason.\n"
                   "\n" +
                   std::string(kHostOption) +
                   "--timeout SECONDS  the limit of each wait of the request (1.." +
                   std::to_string(kMaxTimeoutSeconds) + "); default " + Seconds(kDiagnoseWaitSeconds) +
                   "\n"
                   "                   (a request function allows " + Seconds(sim::SIM_REQUEST_TIMEOUT) + ")\n" +
                   "--remote SELECTOR  send a remote request with this selector (1..8) instead;\n"
                   "                   the texts and bytes below need it\n" +
                   RemoteRequestOptions() + kHelpOption +
                   "\n"
                   "exit status: 0 every step passed, 1 a step failed, 2 a usage error (nothing was sent)\n";
        default:
            return ProgramHelp();
    }
}

}  // namespace cli
