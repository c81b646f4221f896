/* SPDX-License-Identifier: MIT */
// A capture file built in memory: TCP connections between two loopback
// endpoints as Ethernet/IPv4/TCP packets with handshake, correct sequence
// and acknowledgement numbers, and checksums. Packets are 10 ms apart; each
// connection starts from initial sequence numbers of its own, as a real
// client's reused port does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool_testing {

enum class Side { Client, Server };

class PcapCapture {
public:
    // Starts a connection from `clientPort` to `serverPort` with the
    // three-way handshake (three packets); later calls act on it. Without
    // `clientSyn` the client's SYN is missing (two packets), as when the
    // capture lost it.
    void Connect(std::uint16_t clientPort, std::uint16_t serverPort, bool clientSyn = true);
    // One segment from `side` carrying `payload` (PSH, ACK).
    void Send(Side side, const std::vector<std::uint8_t>& payload);
    // A FIN (with ACK) from `side`.
    void Finish(Side side);
    // A RST from `side`.
    void Reset(Side side);
    // Puts the last packet before the one ahead of it, as a network that
    // reorders segments delivers them (each keeps its time slot).
    void SwapLastTwo();

    // Packets so far; the next packet's frame number is Count() + 1.
    int Count() const { return static_cast<int>(m_packets.size()); }
    // Writes a classic pcap file (Ethernet link type) keeping at most
    // `snapLength` bytes of each packet, as a capture with that snapshot
    // length does; throws on failure.
    void Write(const std::string& path, std::uint32_t snapLength = 65535) const;

private:
    void Add(Side side, std::uint8_t flags, const std::vector<std::uint8_t>& payload);

    struct Packet {
        std::uint64_t micros;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Packet> m_packets;
    std::uint16_t m_clientPort = 0;
    std::uint16_t m_serverPort = 0;
    std::uint32_t m_clientSeq = 0;
    std::uint32_t m_serverSeq = 0;
    std::uint32_t m_connections = 0;
};

}  // namespace tool_testing
