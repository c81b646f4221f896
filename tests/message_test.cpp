// SPDX-License-Identifier: MIT
// Frame building and reply reading, on byte arrays only.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "rovuzozivoze/message.h"
#include "support/bytes.h"
#include "support/example_frames.h"

using testing_support::Bytes;
using testing_support::Hex;
using testing_support::kExampleRemoteReq;
using testing_support::kExampleReply5;
using testing_support::kExampleTestSend;
using testing_support::ToHex;

namespace {

// One table row: the arguments for BuildRemoteReq and the whole expected frame as hex text. The
// host has no column because it never appears in the frame bytes.
struct RemoteReqCase {
    const char* name;
    int selector;
    std::string text1, text2, text3;
    int byte1, byte2;
    const char* frame;
};

class RemoteReqFrame : public ::testing::TestWithParam<RemoteReqCase> {};

TEST_P(RemoteReqFrame, BytesAreExact) {
    const RemoteReqCase& c = GetParam();
    CSimMessage message;
    ASSERT_TRUE(message.BuildRemoteReq(c.selector, c.text1, "host", c.text2, c.text3, c.byte1, c.byte2));
    // Both sides are printed by the same ToHex, so a mismatch shows as readable hex.
    EXPECT_EQ(ToHex(message.Frame()), ToHex(Hex(c.frame)));
}

// Body length is 12 plus the text lengths: the last row has 3 + 3 + 0, giving 18 (00 12). The two
// trailing values keep only their low byte, so 257 is sent as 01, 511 and -1 as FF, 0x1234 as 34.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteReqFrame,
    ::testing::Values(
        RemoteReqCase{"documented_example", 3, "ab", "", "xyz", 257, 7,
                      kExampleRemoteReq},
        RemoteReqCase{"empty_texts", 1, "", "", "", 0, 0,
                      "00 00 00 01 00 0C 00 00 00 01 00 00 00 00 00 00 00 00"},
        RemoteReqCase{"selector_8_and_low_bytes", 8, "", "", "", 511, -1,
                      "00 00 00 01 00 0C 00 00 00 08 00 00 00 00 00 00 FF FF"},
        RemoteReqCase{"eight_bit_text_as_is", 2, "\xE9\x80\xFF", "a b", "", 0x1234, 0x80,
                      "00 00 00 01 00 12 00 00 00 02 00 03 E9 80 FF 00 03 61 20 62 00 00 34 80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four 32-bit values make a fixed 16-byte body (00 10). INT_MIN and INT_MAX show that the sign bit
// and byte order survive.
TEST(MultsTestFrame, BytesAreExact) {
    struct {
        int v1, v2, v3, v4;
        const char* frame;
    } cases[] = {
        {1, 2, 3, -1, kExampleTestSend},
        {INT_MIN, INT_MAX, 0, 0x01020304, "00 00 00 02 00 10 80 00 00 00 7F FF FF FF 00 00 00 00 01 02 03 04"},
    };
    for (const auto& c : cases) {
        CSimMessage message;
        message.BuildMultsTest("host", c.v1, c.v2, c.v3, c.v4);
        EXPECT_EQ(ToHex(message.Frame()), ToHex(Hex(c.frame)));
    }
}

// A single space stays as given, so the host is not trimmed. Both builders must choose alike.
TEST(HostSelection, OnlyTheEmptyTextSelectsTheDefault) {
    struct {
        std::string given, chosen;
    } cases[] = {{"", "localhost"}, {" ", " "}, {"10.1.2.3", "10.1.2.3"}, {"sim.example", "sim.example"}};
    for (const auto& c : cases) {
        CSimMessage remote;
        ASSERT_TRUE(remote.BuildRemoteReq(1, "", c.given, "", "", 0, 0));
        EXPECT_EQ(remote.Host(), c.chosen);
        CSimMessage test;
        test.BuildMultsTest(c.given, 0, 0, 0, 0);
        EXPECT_EQ(test.Host(), c.chosen);
    }
}

// The body length field is 16 bits: 12 + L1 + L2 + L3 may reach 65,535 and no more.
TEST(RemoteReqFrame, LargestBodyFitsAndOneMoreIsRefused) {
    // The fixed 12 bytes are the selector (4), three text lengths (2 each) and the two final
    // bytes, which leaves 65,523 for the texts together.
    const std::size_t room = sim::SIM_MAX_BODY - 12;
    struct {
        std::size_t l1, l2, l3;
        bool fits;
    } cases[] = {
        {room, 0, 0, true}, {0, 0, room, true}, {room / 3, room / 3, room - 2 * (room / 3), true},
        {room + 1, 0, 0, false}, {0, room, 1, false}, {room, room, room, false},
    };
    for (const auto& c : cases) {
        const std::string t1(c.l1, 'a'), t2(c.l2, 'b'), t3(c.l3, 'c');
        CSimMessage message;
        ASSERT_EQ(message.BuildRemoteReq(5, t1, "", t2, t3, 1, 2), c.fits) << c.l1 << "+" << c.l2 << "+" << c.l3;
        if (!c.fits) {
            // A refused build must leave no partial frame behind.
            EXPECT_TRUE(message.Frame().empty());
            continue;
        }
        const Bytes& frame = message.Frame();
        ASSERT_EQ(frame.size(), 6 + sim::SIM_MAX_BODY);
        EXPECT_EQ(frame[4], 0xFF);
        EXPECT_EQ(frame[5], 0xFF);
        // The last text field ends right before the two bytes at the very end.
        const std::size_t l3at = 10 + 2 + c.l1 + 2 + c.l2;
        // The offset skips the 6-byte header, the 4-byte selector, then text1 and text2, each
        // behind a 2-byte length. With all the room in text1 it is 65,537, four bytes before the
        // end of the 65,541-byte frame.
        EXPECT_EQ(sim::Get16(frame, l3at), c.l3);
        EXPECT_EQ(frame[frame.size() - 2], 1);
        EXPECT_EQ(frame[frame.size() - 1], 2);
    }
}

// The type comes from bytes 0 to 3 and the value from bytes 6 to 9. The last row claims a body of
// 99 bytes (00 63) but carries 4, and is still read.
TEST(GetReply, ReadsTypeAndValueBigEndianIgnoringLength) {
    struct {
        const char* frame;
        int type, value;
    } cases[] = {
        {kExampleReply5, 1, 5},
        {"00 00 00 02 00 04 FF FF FF FF", 2, -1},
        {"00 00 00 01 00 04 80 00 00 00", 1, INT_MIN},
        {"12 34 56 78 00 63 7F FF FF FF", 0x12345678, INT_MAX},
    };
    for (const auto& c : cases) {
        CSimMessage message;
        // Frame() gives write access, so the reply is placed without a socket.
        message.Frame() = Hex(c.frame);
        int type = 0, value = 0;
        message.GetReply(type, value);
        EXPECT_EQ(type, c.type) << c.frame;
        EXPECT_EQ(value, c.value) << c.frame;
    }
}

}  // namespace

namespace {

// The one codec every frame in the tree goes through: high byte first,
// whatever the host's byte order.
TEST(WireCodec, WritesAndReadsHighByteFirst) {
    Bytes out;
    sim::Append32(out, 0x01020304u);
    sim::Append16(out, 0xA0B0u);
    EXPECT_EQ(ToHex(out), "01 02 03 04 A0 B0");
    EXPECT_EQ(sim::Get32(out, 0), 0x01020304u);
    EXPECT_EQ(sim::Get16(out, 4), 0xA0B0u);
    // The Put calls overwrite in place: bytes 2 to 5 here, then 0 and 1, and the size stays 6.
    sim::Put32(out, 2, 0xFFFFFFFFu);
    sim::Put16(out, 0, 0x0010u);
    EXPECT_EQ(ToHex(out), "00 10 FF FF FF FF");
    EXPECT_EQ(sim::BodyLength(Hex("00 00 00 01 01 02")), 0x0102u);
}

// The documented reply is exactly the header and one 4-byte value.
TEST(WireCodec, TheReplyShapeIsTheHeaderAndOneValue) {
    // Ties the helper that builds the scripted replies to the documented bytes.
    EXPECT_EQ(ToHex(testing_support::Reply(1, 5)), kExampleReply5);
}

}  // namespace
