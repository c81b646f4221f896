// SPDX-License-Identifier: MIT
#include "common/nearest_name.h"

#include <algorithm>

namespace tools {

namespace {

// Names further away than this are not suggested as misspellings; only the prefix rule in
// NearestName can still find them.
constexpr std::size_t kMostEdits = 2;
constexpr std::size_t kShortestPrefix = 3;

// Edits from `a` to `b`, counting the swap of two neighbouring characters
// as one (optimal string alignment distance).
std::size_t EditDistance(std::string_view a, std::string_view b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    // Cell (i, j) holds the edits from the first i characters of `a` to the first j of `b`. The
    // extra row and column stand for empty prefixes.
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three choices are deleting a character, inserting one, and keeping or replacing
            // one.
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Without this case "prot" for "port" would cost two replacements; as a swap it costs
            // one.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

// The single name `pick` accepts, or "" when none or several do.
template <typename Pick>
std::string OnlyOne(const std::vector<std::string_view>& names, Pick pick) {
    std::string found;
    int count = 0;
    for (std::string_view name : names) {
        if (pick(name)) {
            found = std::string(name);
            ++count;
        }
    }
    return count == 1 ? found : "";
}

}  // namespace

std::string NearestName(std::string_view given, const std::vector<std::string_view>& names) {
    // Starting one above the limit makes an empty list of names look like one without a close
    // match.
    std::size_t best = kMostEdits + 1;
    for (std::string_view name : names) best = std::min(best, EditDistance(given, name));
    if (best <= kMostEdits) {
        // A tie for the best distance gives "", and the prefix rule is not tried after it.
        return OnlyOne(names, [&](std::string_view name) { return EditDistance(given, name) == best; });
    }
    if (given.size() < kShortestPrefix) return "";
    // This catches abbreviations too far off in edits: "diag" is four edits from "diagnose" but is
    // its prefix. The minimum lengths keep one or two letters from matching by chance.
    return OnlyOne(names, [&](std::string_view name) {
        return name.size() >= kShortestPrefix && (name.starts_with(given) || given.starts_with(name));
    });
}

std::string DidYouMean(std::string_view given, const std::vector<std::string_view>& names) {
    const std::string nearest = NearestName(given, names);
    return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

}  // namespace tools
