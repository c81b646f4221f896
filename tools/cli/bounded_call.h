/* SPDX-License-Identifier: MIT */
// Runs one blocking library call on a thread of its own, so that the client
// can tell the user that it is still waiting and, when asked, give up early.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct CallLimits {
    std::chrono::milliseconds noticeAfter;           // the first notice comes this long after the start,
    std::chrono::milliseconds noticeEvery;           // then one each time this much more has passed
    std::optional<std::chrono::milliseconds> giveUp; // none: wait as long as the call takes
};

// The text of a notice, given the time waited so far (whole seconds) and
// whether it is the first.
using Notice = std::function<std::string(std::chrono::seconds waited, bool first)>;

// The call's result, or none when `giveUp` passed first. Each notice due
// before the result (and before `giveUp`) is written to `notices`. When
// `giveUp` passed, the call is still running on its thread (a library call
// cannot be cancelled): the caller must end the process without returning
// from main.
std::optional<int> RunBounded(std::function<int()> call, const CallLimits& limits, const Notice& notice,
                              std::ostream& notices);

}  // namespace cli
