/* SPDX-License-Identifier: MIT */
// Whole-string decimal integers for command lines: "12", "-1", "+7".
#pragma once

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

}  // namespace tools
