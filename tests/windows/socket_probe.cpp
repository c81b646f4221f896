// SPDX-License-Identifier: MIT
// A Windows program on the library's internal classes, for what the exported
// functions fold away: the socket result codes of the Windows back end
// (time-outs, closes, resets, refusals), which the request functions report
// only as 2 or -1. Prints one result per line; the Linux-side driver judges.
//
//   socket_probe connect HOST PORT
//       ConnectTo's result.
//   socket_probe exchange LIMIT TEXT_LENGTH
//       Open, ConnectTo 127.0.0.1 at the "KAVONDREX" port, SendFrame of a
//       remote request whose first text has TEXT_LENGTH bytes, ReceiveFrame;
//       prints SendFrame's and ReceiveFrame's results and the frame received.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/socket.h"

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "socket_probe: %s\n", why);
    std::exit(2);
}

int Int(const char* arg) { return static_cast<int>(std::strtol(arg, nullptr, 10)); }

int Exchange(int limit, int textLength) {
    std::uint16_t port = 0;
    if (plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &port) != plat::LookupResult::Found) {
        Fail("no services entry");
    }
    CSimMessage message;
    if (!message.BuildRemoteReq(1, std::string(static_cast<std::size_t>(textLength), 'r'), "", "", "", 0, 0)) {
        Fail("text too long for one frame");
    }
    CSimSocket socket;
    if (socket.Open() != 0 || socket.ConnectTo("127.0.0.1", port) != 0) Fail("cannot connect");
    std::printf("%d\n", socket.SendFrame(message, limit));
    std::printf("%d\n", socket.ReceiveFrame(message, limit));
    for (std::uint8_t byte : socket.ReceiveBuffer()) std::printf("%02X", byte);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    plat::StartSockets();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "connect" && argc == 4) {
        CSimSocket socket;
        if (socket.Open() != 0) Fail("cannot open a socket");
        std::printf("%d\n", socket.ConnectTo(argv[2], static_cast<std::uint16_t>(Int(argv[3]))));
        return 0;
    }
    if (command == "exchange" && argc == 4) return Exchange(Int(argv[2]), Int(argv[3]));
    Fail("unknown command or wrong number of arguments");
}
