/* SPDX-License-Identifier: MIT */
// A request of the second interface made ready to run, shared by its
// blocking and its event-loop entries: the arguments and options checked
// (before a byte of the texts is read), the frame built, the settings
// computed once; and the outcome made from the ended request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze_ext.h"

class RequestMachine;

struct rvz_cancel {
    plat::CancelSignal signal;
};

namespace ext {

struct Request {
    const char* refusal = nullptr;  // why the request is refused; null: it runs
    int classicResult = 0;          // the classic result of a refused request
    std::vector<std::uint8_t> frame;
    std::string host;  // as given ("" for the default)
    ExchangeSettings settings;
    std::uint32_t requestType = 0;
    plat::Clock::time_point start;
};

// The requests as the entries take them; may throw std::bad_alloc.
Request RemoteRequest(const rvz_options* options, int selector, const char* text1, size_t text1_len,
                      const char* text2, size_t text2_len, const char* text3, size_t text3_len, int byte1,
                      int byte2, plat::Clock::time_point start);
Request TestSend(const rvz_options* options, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::int32_t v4,
                 plat::Clock::time_point start);

// The outcome of a refused request, of an ended one, and of a failure of
// the library itself (out of memory). Each sets elapsed_ms from `start`.
void DescribeRefusal(const Request& request, rvz_outcome& out);
void DescribeEnd(const Request& request, const RequestMachine& machine, rvz_outcome& out);
void DescribeUnexpected(bool outOfMemory, plat::Clock::time_point start, rvz_outcome& out) noexcept;

}  // namespace ext
