/* SPDX-License-Identifier: MIT */
// The descriptors a test needs for itself.
#pragma once

#include <sys/resource.h>

#include <string>

namespace tool_testing {

// Raises this process's soft descriptor limit to at least `needed` (a
// service raises its own); false, with the reason, when the hard limit is
// lower.
bool EnoughDescriptors(rlim_t needed, std::string* why);

}  // namespace tool_testing
