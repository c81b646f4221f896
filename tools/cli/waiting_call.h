/* SPDX-License-Identifier: MIT */
// Runs one blocking library call on a thread of its own, so that the client
// can tell the user that it is still waiting. The call ends by itself (its
// limits and its cancel token are the library's), and is always joined.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct NoticeTimes {
    std::chrono::milliseconds first;  // the first notice comes this long after the start,
    std::chrono::milliseconds every;  // then one each time this much more has passed
    // None from this long after the start: the call's own limit, which
    // ends it by then.
    std::optional<std::chrono::milliseconds> until;
};

// The text of a notice, given the time waited so far (whole seconds) and
// whether it is the first.
using Notice = std::function<std::string(std::chrono::seconds waited, bool first)>;

// Runs `call` to its end; each notice due before it returns is written to
// `notices`.
void RunWithNotices(const std::function<void()>& call, const NoticeTimes& times, const Notice& notice,
                    std::ostream& notices);

}  // namespace cli
