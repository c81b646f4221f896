/* SPDX-License-Identifier: MIT */
// Whole-string decimal integers for command lines: "12", "-1", "+7".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

enum class NumberError { None, NotANumber, OutOfRange };

// Parses all of `text` as a decimal int (optional sign, at least one digit,
// nothing else). Leaves *out untouched unless the result is NumberError::None.
NumberError ParseInt(std::string_view text, int* out);

// Parses `text` as an int within [low, high]; on failure returns the reason
// as "WHAT: 'TEXT' is not a number" or "... is outside LOW..HIGH", else "".
std::string ParseIntArgument(std::string_view what, std::string_view text, int low, int high, int* out);

// Parses `text` as decimal seconds, with or without a fraction ("2", "0.5",
// ".25", "3."; no sign, no exponent), into whole milliseconds rounded up, so
// that a small limit never becomes 0; accepts 1 ms to `maxSeconds`. On
// failure returns "WHAT: 'TEXT' is not a number of seconds" or "... is
// outside 0.001..MAX", else "".
std::string ParseSecondsArgument(std::string_view what, std::string_view text, std::uint32_t maxSeconds,
                                 std::uint32_t* outMs);

// `ms` as seconds, as short as exact: "2", "0.5", "1.25", "0.001".
std::string SecondsText(std::uint32_t ms);

}  // namespace tools
