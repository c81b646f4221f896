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
//   dissector_captures split-service B FILE   one connection to port 47001
//       whose request is one 65,541-byte frame (a remote request with a
//       65,523-byte first text) sent in segments of B bytes
//   dissector_captures split-dns B FILE       the same for DNS over TCP (port
//       53): one 65,537-byte message (its 2-byte length, 65,535) in
//       segments of B bytes, for Wireshark's own dissector to put together
#include <algorithm>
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
    std::fprintf(stderr, "usage: dissector_captures service|other CONNECTIONS FILE\n"
                         "       dissector_captures split-service|split-dns SEGMENT FILE\n");
    return 2;
}

// One frame or message of about 64 KiB, the protocol's or DNS's.
std::vector<std::uint8_t> LargeFrame(bool dns) {
    if (dns) {
        // Length 65535; a query for "x" (A, IN), the rest of the message padding.
        std::vector<std::uint8_t> m = {0xFF, 0xFF, 0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x01, 'x', 0x00, 0x00, 0x01, 0x00, 0x01};
        m.resize(2 + 65535, 0);
        return m;
    }
    // Type 1, body 65535: selector 1, text 1 of 65523 bytes, texts 2 and 3 empty, two bytes.
    std::vector<std::uint8_t> f = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xF3};
    f.resize(f.size() + 65523, 'a');
    f.insert(f.end(), {0x00, 0x00, 0x00, 0x00, 0x01, 0x07});
    return f;
}

int Split(bool dns, long segment, const char* path) {
    PcapCapture capture;
    capture.Connect(40000, dns ? 53 : 47001);
    const std::vector<std::uint8_t> frame = LargeFrame(dns);
    for (std::size_t at = 0; at < frame.size(); at += static_cast<std::size_t>(segment)) {
        const std::size_t end = std::min(frame.size(), at + static_cast<std::size_t>(segment));
        capture.Send(Side::Client, std::vector<std::uint8_t>(frame.begin() + static_cast<long>(at),
                                                             frame.begin() + static_cast<long>(end)));
    }
    capture.Finish(Side::Client);
    capture.Finish(Side::Server);
    capture.Write(path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string kind = argv[1];
    const long connections = std::strtol(argv[2], nullptr, 10);
    if ((kind == "split-service" || kind == "split-dns") && connections > 0) {
        try {
            return Split(kind == "split-dns", connections, argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dissector_captures: %s\n", e.what());
            return 1;
        }
    }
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
