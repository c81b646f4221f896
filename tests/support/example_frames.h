/* SPDX-License-Identifier: MIT */
// The example frames of docs/wire-format.md (and the manual pages), in hex: the one
// copy every test of them uses.
#pragma once

namespace testing_support {

// Remote request: selector 3, texts "ab", "" and "xyz", byte1 257, byte2 7.
inline constexpr char kExampleRemoteReq[] = "00 00 00 01 00 11 00 00 00 03 00 02 61 62 00 00 00 03 78 79 7A 01 07";
// Test-send of 1, 2, 3 and -1.
inline constexpr char kExampleTestSend[] = "00 00 00 02 00 10 00 00 00 01 00 00 00 02 00 00 00 03 FF FF FF FF";
// The reply with the value 5 to a remote request.
inline constexpr char kExampleReply5[] = "00 00 00 01 00 04 00 00 00 05";

}  // namespace testing_support
