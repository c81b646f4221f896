// SPDX-License-Identifier: MIT
#include "support/json_reader.h"

#include <cstdlib>

namespace tool_testing {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    JsonValue Document() {
        JsonValue value = Value();
        Space();
        if (m_at != m_text.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(m_at));
    }

    void Space() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    bool Take(char c) {
        Space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void Expect(char c) {
        if (!Take(c)) Fail(std::string("'") + c + "' expected");
    }

    bool Word(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0) return false;
        m_at += w.size();
        return true;
    }

    JsonValue Value() {
        Space();
        if (m_at >= m_text.size()) Fail("a value expected");
        const char c = m_text[m_at];
        if (c == '{') return Object();
        if (c == '[') return Array();
        if (c == '"') return JsonValue{String()};
        if (Word("null")) return JsonValue{nullptr};
        if (Word("true")) return JsonValue{true};
        if (Word("false")) return JsonValue{false};
        return Number();
    }

    JsonValue Object() {
        Expect('{');
        auto object = std::make_shared<JsonObject>();
        if (!Take('}')) {
            do {
                Space();
                const std::string key = String();
                Expect(':');
                if (!object->emplace(key, Value()).second) Fail("key \"" + key + "\" given twice");
            } while (Take(','));
            Expect('}');
        }
        return JsonValue{object};
    }

    JsonValue Array() {
        Expect('[');
        auto array = std::make_shared<JsonArray>();
        if (!Take(']')) {
            do array->push_back(Value());
            while (Take(','));
            Expect(']');
        }
        return JsonValue{array};
    }

    // Four hexadecimal digits after "\u".
    unsigned Hex4() {
        if (m_at + 4 > m_text.size()) Fail("a short \\u escape");
        char* end = nullptr;
        const std::string hex = m_text.substr(m_at, 4);
        const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 4) Fail("a \\u escape without four hexadecimal digits");
        m_at += 4;
        return static_cast<unsigned>(code);
    }

    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A string, returned as UTF-8; a \u escape of a surrogate must be the
    // first of a pair followed by the second.
    std::string String() {
        if (m_at >= m_text.size() || m_text[m_at] != '"') Fail("a string expected");
        ++m_at;
        std::string out;
        while (true) {
            if (m_at >= m_text.size()) Fail("an unterminated string");
            const char c = m_text[m_at++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) Fail("an unterminated escape");
            const char e = m_text[m_at++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xDC00 && code <= 0xDFFF) Fail("a second surrogate without a first");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (m_text.compare(m_at, 2, "\\u") != 0) Fail("a first surrogate without a second");
                        m_at += 2;
                        const unsigned second = Hex4();
                        if (second < 0xDC00 || second > 0xDFFF) Fail("a first surrogate without a second");
                        code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default: Fail("an unknown escape");
            }
        }
    }

    // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    JsonValue Number() {
        const std::size_t start = m_at;
        const auto digits = [this] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at - from;
        };
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        const std::size_t intStart = m_at;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && m_text[intStart] == '0')) Fail("a number expected");
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (digits() == 0) Fail("digits after the point expected");
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (digits() == 0) Fail("digits of the exponent expected");
        }
        return JsonValue{std::strtod(m_text.substr(start, m_at - start).c_str(), nullptr)};
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

}  // namespace

JsonValue ParseJson(const std::string& text) { return Reader(text).Document(); }

}  // namespace tool_testing
