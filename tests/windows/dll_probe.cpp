// SPDX-License-Identifier: MIT
// A Windows host program for the end-to-end suite: calls the DLL's exports
// (public header and import library only) as its arguments say and prints
// what came back, one value per line. The Linux-side driver plays the
// service and judges the output.
//
//   dll_probe remote SELECTOR TEXT1 HOST TEXT2 TEXT3 BYTE1 BYTE2
//   dll_probe test-send HOST VALUE1 VALUE2 VALUE3 VALUE4
//   dll_probe remote-threads COUNT
//   dll_probe skeleton
//   dll_probe host        the calls of msvc_host (see there), as a g++ host
//   dll_probe sockets-started-by nothing|constructor|refused-request
//
// A text argument is "null" (a null pointer), "=TEXT" (TEXT as it stands,
// "=" alone being the empty text) or "*COUNT:C" (COUNT copies of C).
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rovuzozivoze.h"

namespace {

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "dll_probe: %s\n", why);
    std::exit(2);
}

std::optional<std::string> Text(const char* arg) {
    if (std::strcmp(arg, "null") == 0) return std::nullopt;
    if (arg[0] == '=') return std::string(arg + 1);
    if (arg[0] == '*') {
        char* end = nullptr;
        const unsigned long count = std::strtoul(arg + 1, &end, 10);
        if (end[0] != ':' || end[1] == '\0' || end[2] != '\0') Usage("bad repeated text");
        return std::string(count, end[1]);
    }
    Usage("a text is null, =TEXT or *COUNT:C");
}

const char* Ptr(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

int Int(const char* arg) { return static_cast<int>(std::strtol(arg, nullptr, 10)); }

// The Windows Sockets error of creating a socket now: 0 when it succeeds,
// WSANOTINITIALISED while nobody in the process has started Windows Sockets.
int SocketCreationError() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    closesocket(s);
    return 0;
}

int RemoteThreads(int count) {
    // All threads make their first request together: the start-up of the
    // socket layer races on purpose.
    std::vector<int> results(static_cast<std::size_t>(count), 0);
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([i, &results, &start] {
            const std::string text(static_cast<std::size_t>(i) * 7, 't');
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = ZEPSimRemoteReq(1 + i % 8, text.c_str(), "", "", "", i, 0);
        });
    }
    for (auto& t : threads) t.join();
    for (int r : results) std::printf("%d\n", r);
    return 0;
}

int Skeleton() {
    CRovuzozivoze first;
    CRovuzozivoze second;
    std::printf("%d\n", nRovuzozivoze);
    std::printf("%d\n", fnRovuzozivoze());
    std::printf("%d\n", fnRovuzozivoze());
    std::printf("%d\n", &(second = first) == &second ? 1 : 0);
    return 0;
}

// The requests and skeleton calls every host kind makes (msvc_host.cpp).
int Host() {
    std::printf("%d\n", ZEPSimRemoteReq(3, "ab", "127.0.0.1", "", "xyz", 257, 7));
    std::printf("%d\n", ZEPMultsTestSendWin("", 1, 2, 3, -1));
    std::printf("%d\n", fnRovuzozivoze());
    std::printf("%d\n", nRovuzozivoze);
    CRovuzozivoze* made = new CRovuzozivoze();
    CRovuzozivoze other;
    std::printf("%d\n", &(*made = other) == made ? 1 : 0);
    delete made;
    return 0;
}

int SocketsStartedBy(const std::string& what) {
    std::printf("%d\n", SocketCreationError());
    if (what == "constructor") {
        CRovuzozivoze instance;
    } else if (what == "refused-request") {
        if (ZEPSimRemoteReq(0, "", "", "", "", 0, 0) != -1) Usage("selector 0 was not refused");
    } else if (what != "nothing") {
        Usage("sockets-started-by nothing|constructor|refused-request");
    }
    std::printf("%d\n", SocketCreationError());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "remote" && argc == 9) {
        const auto text1 = Text(argv[3]);
        const auto host = Text(argv[4]);
        const auto text2 = Text(argv[5]);
        const auto text3 = Text(argv[6]);
        std::printf("%d\n", ZEPSimRemoteReq(Int(argv[2]), Ptr(text1), Ptr(host), Ptr(text2), Ptr(text3),
                                            Int(argv[7]), Int(argv[8])));
        return 0;
    }
    if (command == "test-send" && argc == 7) {
        const auto host = Text(argv[2]);
        std::printf("%d\n", ZEPMultsTestSendWin(Ptr(host), Int(argv[3]), Int(argv[4]), Int(argv[5]), Int(argv[6])));
        return 0;
    }
    if (command == "remote-threads" && argc == 3) return RemoteThreads(Int(argv[2]));
    if (command == "skeleton" && argc == 2) return Skeleton();
    if (command == "host" && argc == 2) return Host();
    if (command == "sockets-started-by" && argc == 3) return SocketsStartedBy(argv[2]);
    Usage("unknown command or wrong number of arguments");
}
