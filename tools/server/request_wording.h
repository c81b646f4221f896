/* SPDX-License-Identifier: MIT */
// The words of the service's log lines: decoded requests and the replies
// sent to them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/fault_mode.h"
#include "server/request_frame.h"

namespace server {

// A text in double quotes, printable ASCII as it stands, \" \\ \t \n \r
// escaped, and every other byte as \xHH.
std::string QuotedText(std::string_view text);

// "type=1 remote-req selector=3 text1=\"ab\" text2=\"\" text3=\"xyz\" byte1=1 byte2=7"
// or "type=2 test-send value1=1 value2=2 value3=3 value4=-1".
std::string DescribeRequest(const Request& request);

// "reply=[00 00 00 01 00 04 00 00 00 05]", "reply=none", with
// " fault=MODE" and what happens to the connection when a fault is active.
std::string DescribeReply(const ReplyPlan& plan, const Fault& fault);

// The first `limit` bytes in hex, with "..." when there are more.
std::string HexPrefix(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace server
