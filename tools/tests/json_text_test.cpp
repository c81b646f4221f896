// SPDX-License-Identifier: MIT
// The tools' JSON strings from bytes: well-formed UTF-8 decoded and escaped,
// anything else recognised as such (the journal's texts become null; other
// strings read the stray bytes as Latin-1).
#include <gtest/gtest.h>

#include <string>

#include "common/json_text.h"
#include "support/json_reader.h"

namespace {

// One row drives all the checks in the test body; `name` also becomes the gtest case suffix, so it
// must be unique and use only letters, digits and underscores.
struct TextCase {
    const char* name;
    // A std::string rather than a C string, so a row can hold a NUL byte; such a row must pass its
    // length, as "nul" does with 2.
    std::string bytes;
    bool utf8;
    const char* json;  // JsonString's result
};

class JsonText : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonText, DecodesWellFormedUtf8AndReadsOtherBytesAsLatin1) {
    const TextCase& c = GetParam();
    EXPECT_EQ(tools::IsUtf8(c.bytes), c.utf8);
    const std::string json = tools::JsonString(c.bytes);
    EXPECT_EQ(json, c.json);
    // Whatever the bytes, a strict reader takes the result.
    EXPECT_NO_THROW(tool_testing::ParseJson(json)) << json;
    if (c.utf8) {
        EXPECT_EQ(tool_testing::ParseJson(json).String(), c.bytes);
    }
    EXPECT_EQ(tools::JsonUtf8OrNull(c.bytes), c.utf8 ? json : "null");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonText,
    ::testing::Values(
        TextCase{"empty", "", true, R"("")"},
        TextCase{"ascii_with_escapes", std::string("a\"\\/\b\f\n\r\t\x01\x1f\x7f", 12), true,
                 R"("a\"\\/\b\f\n\r\t\u0001\u001f\u007f")"},
        TextCase{"nul", std::string("\0x", 2), true, R"("\u0000x")"},
        TextCase{"two_bytes", "\xc3\xa9", true, R"("\u00e9")"},
        TextCase{"lowest_two_bytes", "\xc2\x80", true, R"("\u0080")"},
        TextCase{"three_bytes", "\xe2\x82\xac", true, R"("\u20ac")"},
        TextCase{"last_before_the_surrogates", "\xed\x9f\xbf", true, R"("\ud7ff")"},
        TextCase{"four_bytes_as_a_surrogate_pair", "\xf0\x9f\x98\x80", true, R"("\ud83d\ude00")"},
        TextCase{"highest_code_point", "\xf4\x8f\xbf\xbf", true, R"("\udbff\udfff")"},
        TextCase{"stray_continuation", "\x80", false, R"("\u0080")"},
        TextCase{"latin1_byte", "caf\xe9", false, R"("caf\u00e9")"},
        TextCase{"overlong_nul", "\xc0\x80", false, R"("\u00c0\u0080")"},
        TextCase{"overlong_three_bytes", "\xe0\x80\xaf", false, R"("\u00e0\u0080\u00af")"},
        TextCase{"surrogate", "\xed\xa0\x80", false, R"("\u00ed\u00a0\u0080")"},
        TextCase{"above_the_highest", "\xf4\x90\x80\x80", false, R"("\u00f4\u0090\u0080\u0080")"},
        TextCase{"cut_short", "\xe2\x82", false, R"("\u00e2\u0082")"},
        TextCase{"good_then_bad", "\xc3\xa9\xff", false, R"("\u00e9\u00ff")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
