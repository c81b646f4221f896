// SPDX-License-Identifier: MIT
// Reads a file's version resource back as Windows' file properties do
// (GetFileVersionInfo, VerQueryValue) and prints, one per line: the fixed
// file and product versions (a.b.c.d), the file type (dll or app), then
// ProductName, FileDescription, FileVersion, ProductVersion,
// OriginalFilename, CompanyName and LegalCopyright of the first translation.
//
//   version_probe FILE   (FILE next to this program)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Directory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\') + 1);
}

std::string Dotted(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_probe FILE\n");
        return 2;
    }
    const std::string path = Directory() + argv[1];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        std::printf("no version resource (%lu)\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed->dwSignature != VS_FFI_SIGNATURE) {
        std::printf("no fixed version\n");
        return 1;
    }
    std::printf("%s\n%s\n%s\n", Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
                Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str(),
                fixed->dwFileType == VFT_DLL ? "dll" : fixed->dwFileType == VFT_APP ? "app" : "other");
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation) {
        std::printf("no translation\n");
        return 1;
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
    for (const char* name : {"ProductName", "FileDescription", "FileVersion", "ProductVersion", "OriginalFilename",
                             "CompanyName", "LegalCopyright"}) {
        char* value = nullptr;
        const std::string query = std::string(prefix) + name;
        if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
            std::printf("missing %s\n", name);
            continue;
        }
        std::printf("%s\n", value);
    }
    return 0;
}
