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

std::string ParseSecondsArgument(std::string_view what, std::string_view text, std::uint32_t maxSeconds,
                                 std::uint32_t* outMs) {
    const std::string quoted = std::string(what) + ": '" + std::string(text) + "' ";
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    const auto digits = [](std::string_view part) {
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    if (whole.size() + fraction.size() == 0 || !digits(whole) || !digits(fraction)) {
        return quoted + "is not a number of seconds";
    }
    const std::string outside = quoted + "is outside 0.001.." + std::to_string(maxSeconds);
    // Milliseconds, in 64 bits: whole seconds stop counting above the
    // maximum, so no text overflows.
    std::uint64_t ms = 0;
    for (char c : whole) {
        ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
        if (ms > maxSeconds) return outside;
    }
    ms *= 1000;
    for (std::size_t i = 0; i < 3; ++i) {
        ms += static_cast<std::uint64_t>(i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0 ? 100 : i == 1 ? 10 : 1);
    }
    if (fraction.size() > 3 && fraction.substr(3).find_first_not_of('0') != std::string_view::npos) ++ms;
    if (ms == 0 || ms > static_cast<std::uint64_t>(maxSeconds) * 1000) return outside;
    *outMs = static_cast<std::uint32_t>(ms);
    return "";
}

std::string SecondsText(std::uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    std::uint32_t rest = ms % 1000;
    if (rest == 0) return text;
    std::string fraction = std::to_string(1000 + rest).substr(1);  // three digits, leading zeros kept
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return text + "." + fraction;
}

}  // namespace tools
