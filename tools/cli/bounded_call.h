// SPDX-License-Identifier: MIT
// Runs one blocking library call on a thread of its own, so that the client
// can tell the user that it is still waiting and, when asked, give up early.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

namespace cli {

struct CallLimits {
    std::chrono::milliseconds noticeAfter;           // then `notice` is written to `notices`, once
    std::optional<std::chrono::milliseconds> giveUp; // none: wait as long as the call takes
};

// The call's result, or none when `giveUp` passed first. In that case the
// call is still running on its thread (a library call cannot be cancelled):
// the caller must end the process without returning from main.
std::optional<int> RunBounded(std::function<int()> call, const CallLimits& limits, const char* notice,
                              std::ostream& notices);

}  // namespace cli
