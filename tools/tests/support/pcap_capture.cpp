// SPDX-License-Identifier: MIT
#include "support/pcap_capture.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace tool_testing {

namespace {

// Builds TCP conversations packet by packet in memory and writes them out as a pcap file. The
// public calls that make packets all go through Add, which lays out the Ethernet, IPv4 and TCP
// headers, fills in both checksums and then moves the sender's sequence number on. Connect sets
// the ports and starting numbers that later packets rely on, so it comes before Send, Finish or
// Reset. Packet headers are big-endian, while the file's own headers are little-endian.
constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;
constexpr std::uint64_t kStartMicros = 1767225600ULL * 1000000ULL;  // 2026-01-01 00:00:00 UTC
constexpr std::uint64_t kGapMicros = 10000;
constexpr std::uint32_t kClientIsn = 1000, kServerIsn = 5000;
// The third connection's client starts at 1000 + 2 * 1000003 = 2001006. The 32-bit arithmetic
// wraps around, as TCP sequence numbers do.
constexpr std::uint32_t kIsnStep = 1000003;  // between one connection's and the next

// Writes the high byte first and drops anything above 16 bits, so a caller keeps its value within
// 65535.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
// Little-endian, for the pcap file's own headers.
void PutLe32(std::ofstream& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.write(b, 4);
}
void PutLe16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

// The Internet checksum over `bytes` from `begin`, starting from `sum`.
std::uint16_t Checksum(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::uint32_t sum) {
    // Bytes are added as big-endian 16-bit words. An odd last byte counts as the high half of a
    // word whose low half is zero.
    for (std::size_t i = begin; i < bytes.size(); i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i]) << 8;
        if (i + 1 < bytes.size()) sum += bytes[i + 1];
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // By now the carries are folded back into 16 bits, for example 0x2FFFD becomes 0xFFFD + 2 =
    // 0xFFFF, and the complement is what goes into the header.
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

void PcapCapture::Connect(std::uint16_t clientPort, std::uint16_t serverPort, bool clientSyn) {
    m_clientPort = clientPort;
    m_serverPort = serverPort;
    m_clientSeq = kClientIsn + kIsnStep * m_connections;
    m_serverSeq = kServerIsn + kIsnStep * m_connections;
    ++m_connections;
    if (clientSyn) {
        Add(Side::Client, kSyn, {});
    } else {
        ++m_clientSeq;  // the SYN's sequence number, sent all the same
    }
    Add(Side::Server, kSyn | kAck, {});
    Add(Side::Client, kAck, {});
}

void PcapCapture::Send(Side side, const std::vector<std::uint8_t>& payload) { Add(side, kPsh | kAck, payload); }
void PcapCapture::Finish(Side side) { Add(side, kFin | kAck, {}); }
void PcapCapture::Reset(Side side) { Add(side, kRst | kAck, {}); }

void PcapCapture::SwapLastTwo() {
    if (m_packets.size() < 2) throw std::logic_error("two packets are needed to swap");
    // Only the bytes trade places. The time stamps stay, so times in the file still rise.
    std::swap(m_packets[m_packets.size() - 1].bytes, m_packets[m_packets.size() - 2].bytes);
}

void PcapCapture::Add(Side side, std::uint8_t flags, const std::vector<std::uint8_t>& payload) {
    const bool fromClient = side == Side::Client;
    // A reference, so that the advance at the end of this method changes the member itself.
    std::uint32_t& seq = fromClient ? m_clientSeq : m_serverSeq;
    // The acknowledgement is the other side's next number, as if everything it sent so far had
    // arrived. Only the opening SYN has no ACK flag and carries 0.
    const std::uint32_t ack = (flags & kAck) ? (fromClient ? m_serverSeq : m_clientSeq) : 0;
    const std::uint16_t srcPort = fromClient ? m_clientPort : m_serverPort;
    const std::uint16_t dstPort = fromClient ? m_serverPort : m_clientPort;

    std::vector<std::uint8_t> p(12, 0);  // both MAC addresses zero, as on loopback
    Put16(p, 0x0800);
    const std::size_t ip = p.size();
    // The IPv4 length field has 16 bits, so with 40 header bytes a payload may hold at most 65495
    // bytes.
    const std::uint32_t ipLength = 20 + 20 + static_cast<std::uint32_t>(payload.size());
    p.push_back(0x45);
    p.push_back(0);
    Put16(p, ipLength);
    Put16(p, 0);
    Put16(p, 0x4000);  // don't fragment
    p.push_back(64);
    p.push_back(6);  // TCP
    // The checksum is computed with its own field at zero, then patched in at bytes 10 and 11 of
    // this header.
    Put16(p, 0);
    Put32(p, 0x7F000001);
    Put32(p, 0x7F000001);
    const std::uint16_t ipSum = Checksum(std::vector<std::uint8_t>(p.begin() + ip, p.end()), 0, 0);
    p[ip + 10] = static_cast<std::uint8_t>(ipSum >> 8);
    p[ip + 11] = static_cast<std::uint8_t>(ipSum);

    const std::size_t tcp = p.size();
    Put16(p, srcPort);
    Put16(p, dstPort);
    Put32(p, seq);
    Put32(p, ack);
    // The header length counts 32-bit words in the upper four bits: 5 words are 20 bytes, with no
    // options.
    p.push_back(5 << 4);
    p.push_back(flags);
    Put16(p, 65535);
    Put16(p, 0);
    Put16(p, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    const std::uint32_t tcpLength = 20 + static_cast<std::uint32_t>(payload.size());
    // Pseudo-header: both addresses, protocol, TCP length.
    const std::uint32_t pseudo = 2 * (0x7F00 + 0x0001) + 6 + tcpLength;
    // The pseudo-header enters only as a starting sum and is not stored. For an empty payload that
    // is 0xFE02 + 6 + 20 = 0xFE1C.
    const std::uint16_t tcpSum = Checksum(std::vector<std::uint8_t>(p.begin() + tcp, p.end()), 0, pseudo);
    p[tcp + 16] = static_cast<std::uint8_t>(tcpSum >> 8);
    p[tcp + 17] = static_cast<std::uint8_t>(tcpSum);

    // Five payload bytes advance the number by 5, a SYN or FIN by 1, a bare ACK or RST by 0. This
    // has to follow the header, which carries the number before the advance.
    seq += static_cast<std::uint32_t>(payload.size()) + ((flags & (kSyn | kFin)) ? 1 : 0);
    // The time slot comes from the packet's index: the fourth packet has index 3 and lies 30 ms
    // after the start.
    m_packets.push_back({kStartMicros + kGapMicros * m_packets.size(), std::move(p)});
}

void PcapCapture::Write(const std::string& path, std::uint32_t snapLength) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    PutLe32(out, 0xA1B2C3D4);  // microsecond time stamps
    PutLe16(out, 2);
    PutLe16(out, 4);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, snapLength);
    PutLe32(out, 1);  // Ethernet
    for (const Packet& packet : m_packets) {
        PutLe32(out, static_cast<std::uint32_t>(packet.micros / 1000000));
        PutLe32(out, static_cast<std::uint32_t>(packet.micros % 1000000));
        const auto size = static_cast<std::uint32_t>(packet.bytes.size());
        // With a snap length of 54, a 60-byte packet is cut to its 54 header bytes. Both sizes are
        // recorded, so a reader can tell that it was cut.
        const std::uint32_t kept = std::min(size, snapLength);
        PutLe32(out, kept);
        PutLe32(out, size);
        out.write(reinterpret_cast<const char*>(packet.bytes.data()), static_cast<std::streamsize>(kept));
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tool_testing
