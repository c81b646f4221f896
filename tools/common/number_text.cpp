// SPDX-License-Identifier: MIT
#include "common/number_text.h"

#include <charconv>
#include <climits>

namespace tools {

// Turns command-line text into ints in two layers: ParseInt checks the shape and converts, and
// ParseIntArgument adds the bounds and words a failure for the user. Both write the output only on
// success, so a default already stored there survives bad input.
NumberError ParseInt(std::string_view text, int* out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty()) return NumberError::NotANumber;
    for (char c : digits) {
        if (c < '0' || c > '9') return NumberError::NotANumber;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits were checked above, so text such as "99999999999" ends here: a proper number, but
    // too large for an int.
    if (ec == std::errc::result_out_of_range) return NumberError::OutOfRange;
    if (ec != std::errc() || end != text.data() + text.size()) return NumberError::NotANumber;
    *out = value;
    return NumberError::None;
}

std::string ParseIntArgument(std::string_view what, std::string_view text, int low, int high, int* out) {
    const std::string quoted = std::string(what) + ": '" + std::string(text) + "' ";
    int value = 0;
    switch (ParseInt(text, &value)) {
        case NumberError::NotANumber:
            return quoted + "is not a number";
        case NumberError::OutOfRange:
            // Shares the wording below with a value that parsed but lies outside low..high.
            break;
        case NumberError::None:
            if (value >= low && value <= high) {
                *out = value;
                return "";
            }
            break;
    }
    // Without narrower bounds the range would only recite the limits of int. With 1..600000, "0"
    // gives "is outside 1..600000".
    if (low == INT_MIN && high == INT_MAX) return quoted + "does not fit an int";
    return quoted + "is outside " + std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace tools
