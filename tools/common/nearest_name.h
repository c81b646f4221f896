/* SPDX-License-Identifier: MIT */
// "Did you mean ...?" for mistyped command and option names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The one name of `names` that `given` most likely stands for: the closest
// within two edits (an insertion, deletion, substitution or swap of two
// neighbours each), else the only name that starts with `given` or that
// `given` starts with (at least three characters in common). "" when none,
// or when two are equally close.
std::string NearestName(std::string_view given, const std::vector<std::string_view>& names);

// " (did you mean 'NAME'?)" for the nearest name, or "".
std::string DidYouMean(std::string_view given, const std::vector<std::string_view>& names);

}  // namespace tools
