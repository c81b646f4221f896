/* SPDX-License-Identifier: MIT */
// What the request benchmarks print: one tab-separated row per figure,
//   figure <TAB> library <TAB> baseline
// which scripts/bench puts into its table.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline void Row(const std::string& figure, double library, double baseline) {
    std::printf("%s\t%.6g\t%.6g\n", figure.c_str(), library, baseline);
}

}  // namespace bench
