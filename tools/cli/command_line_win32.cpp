// SPDX-License-Identifier: MIT
// The wide command line, split as the C run-time splits argv, in UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <stdexcept>

#include "cli/command_line.h"

namespace cli {

namespace {

struct LocalFreer {
    void operator()(LPWSTR* block) const { LocalFree(block); }
};

// `text` in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const wchar_t* text) {
    const std::size_t length = std::wcslen(text);
    if (length == 0) return {};
    if (length > 0x7FFFFFFF / 4) throw std::runtime_error("an argument is too long");
    const int wide = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) throw std::runtime_error("an argument cannot be converted to UTF-8");
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        // Out of memory: the ANSI arguments are all there is.
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide.get()[i]));
    return args;
}

}  // namespace cli
