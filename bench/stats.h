/* SPDX-License-Identifier: MIT */
// Order statistics of measured samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// The nearest-rank percentile `p` (0..100) of `samples`; 0 when empty.
inline double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

inline double Median(std::vector<double> samples) { return Percentile(std::move(samples), 50); }

}  // namespace bench
