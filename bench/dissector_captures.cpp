// SPDX-License-Identifier: MIT
// Writes the captures scripts/bench-dissector reads, with the dissector
// tests' own writer:
//   dissector_captures service N FILE   N connections to port 47001, their
//       client ports cycling through Linux's ephemeral range (32768-60999,
//       less the service's own port, which its listener holds), each a
//       handshake, the README's remote request, its reply and a FIN
//       each way (7 packets)
//   dissector_captures other N FILE     N connections to port 8080, each a
//       handshake, a 100-byte request, a 400-byte answer and a FIN each way:
//       none of the protocol
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "support/pcap_capture.h"

namespace {

using tool_testing::PcapCapture;
using tool_testing::Side;

constexpr unsigned kFirstEphemeral = 32768, kLastEphemeral = 60999;

const std::vector<std::uint8_t> kRequest = {0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02,
                                            0x61, 0x62, 0x00, 0x00, 0x00, 0x03, 0x78, 0x79, 0x7A, 0x01, 0x07};
const std::vector<std::uint8_t> kReply = {0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05};

int Usage() {
    std::fprintf(stderr, "usage: dissector_captures service|other CONNECTIONS FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string kind = argv[1];
    const long connections = std::strtol(argv[2], nullptr, 10);
    if ((kind != "service" && kind != "other") || connections <= 0) return Usage();
    const bool service = kind == "service";
    const std::uint16_t serverPort = service ? 47001 : 8080;
    const std::vector<std::uint8_t> ask = service ? kRequest : std::vector<std::uint8_t>(100, 'a');
    const std::vector<std::uint8_t> answer = service ? kReply : std::vector<std::uint8_t>(400, 'b');
    try {
        PcapCapture capture;
        unsigned port = kLastEphemeral;
        for (long i = 0; i < connections; ++i) {
            do {
                port = port == kLastEphemeral ? kFirstEphemeral : port + 1;
            } while (port == serverPort);
            capture.Connect(static_cast<std::uint16_t>(port), serverPort);
            capture.Send(Side::Client, ask);
            capture.Send(Side::Server, answer);
            capture.Finish(Side::Server);
            capture.Finish(Side::Client);
        }
        capture.Write(argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dissector_captures: %s\n", e.what());
        return 1;
    }
    return 0;
}
