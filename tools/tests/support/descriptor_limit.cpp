// SPDX-License-Identifier: MIT
#include "support/descriptor_limit.h"

namespace tool_testing {

bool EnoughDescriptors(rlim_t needed, std::string* why) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        *why = "getrlimit failed";
        return false;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        *why = "the hard descriptor limit is " + std::to_string(limit.rlim_max) + ", under the " +
               std::to_string(needed) + " this test needs (ulimit -Hn)";
        return false;
    }
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = needed;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            *why = "setrlimit failed";
            return false;
        }
    }
    return true;
}

}  // namespace tool_testing
