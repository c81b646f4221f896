/* SPDX-License-Identifier: MIT */
// Reads typed values out of one fuzz input. The layout is libFuzzer's
// FuzzedDataProvider's (integers from the end of the input, strings and
// raw bytes from its front), so the committed corpora keep their meaning;
// being ours, the targets build without clang, for the corpus replay in
// the ordinary test run.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    std::size_t remaining_bytes() const { return m_left; }

    // A value in [min, max], built from as few bytes off the end as the
    // range needs; min when the input is used up.
    template <typename T>
    T ConsumeIntegralInRange(T min, T max) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
        if (min > max) return min;
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        std::uint64_t result = 0;
        std::size_t offset = 0;
        while (offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && m_left != 0) {
            --m_left;
            result = (result << CHAR_BIT) | m_data[m_left];
            offset += CHAR_BIT;
        }
        if (range != std::numeric_limits<std::uint64_t>::max()) result %= range + 1;
        return static_cast<T>(static_cast<std::uint64_t>(min) + result);
    }

    template <typename T>
    T ConsumeIntegral() {
        return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) != 0; }

    // Up to `maxLength` bytes off the front; a backslash followed by
    // anything but a backslash ends the string early ("\\" is one "\").
    std::string ConsumeRandomLengthString(std::size_t maxLength) {
        std::string result;
        for (std::size_t i = 0; i < maxLength && m_left != 0; ++i) {
            char next = static_cast<char>(Take());
            if (next == '\\' && m_left != 0) {
                next = static_cast<char>(Take());
                if (next != '\\') break;
            }
            result += next;
        }
        return result;
    }

    std::string ConsumeRemainingBytesAsString() {
        std::string result(reinterpret_cast<const char*>(m_data), m_left);
        m_data += m_left;
        m_left = 0;
        return result;
    }

private:
    std::uint8_t Take() {
        const std::uint8_t byte = *m_data;
        ++m_data;
        --m_left;
        return byte;
    }

    const std::uint8_t* m_data;
    std::size_t m_left;
};
