/* SPDX-License-Identifier: MIT */
// A strict reader of one JSON text, for checking what the tools print: the
// whole text must be one value (whitespace around it allowed), or it throws.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tool_testing {

struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

struct JsonValue {
    // null, true/false, a number, a string, an array, an object
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>>
        value;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool IsNumber() const { return std::holds_alternative<double>(value); }
    bool IsObject() const { return std::holds_alternative<std::shared_ptr<JsonObject>>(value); }
    // These throw std::bad_variant_access for a value of another kind.
    double Number() const { return std::get<double>(value); }
    bool Bool() const { return std::get<bool>(value); }
    const std::string& String() const { return std::get<std::string>(value); }
    const JsonObject& Object() const { return *std::get<std::shared_ptr<JsonObject>>(value); }
};

// Throws std::runtime_error naming the offset of the first fault.
JsonValue ParseJson(const std::string& text);

}  // namespace tool_testing
