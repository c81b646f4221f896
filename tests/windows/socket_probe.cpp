// SPDX-License-Identifier: MIT
// A Windows program on the library's internal classes, for what the exported
// functions fold away: the socket result codes of the Windows back end
// (time-outs, closes, resets, refusals), which the request functions report
// only as 2 or -1. Prints one result per line; the Linux-side driver judges.
//
//   socket_probe connect HOST PORT
//       ConnectTo's result.
//   socket_probe exchange LIMIT TEXT_LENGTH
//       Open, ConnectTo 127.0.0.1 at the "KAVONDREX" port, SendFrame of a
//       remote request whose first text has TEXT_LENGTH bytes, ReceiveFrame;
//       prints SendFrame's and ReceiveFrame's results and the frame received.
//   socket_probe inheritance old|new
//       With "old", this program's WSASocketW refuses WSA_FLAG_NO_HANDLE_INHERIT
//       with WSAEINVAL, as Windows before 7 SP1 does. Then "exchange 1 0";
//       then one line "REFUSED INHERITABLE CLOSED": the socket creations
//       refused, and of the sockets closed, how many a child process could
//       have inherited.
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"
#include "rovuzozivoze/socket.h"

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "socket_probe: %s\n", why);
    std::exit(2);
}

int Int(const char* arg) { return static_cast<int>(std::strtol(arg, nullptr, 10)); }

// As the classic exchange connects: the host's first IPv4 address, or
// SOCK_ERROR (after the close) for a host that does not resolve.
int ConnectTo(CSimSocket& socket, const std::string& host, std::uint16_t port) {
    plat::Ipv4Address address;
    const plat::Error error = plat::ResolveIPv4(host, &address);
    if (error.Failed()) {
        socket.Close();
        return CSimSocket::MapError(error);
    }
    return socket.Connect(plat::Endpoint::FromIpv4(address, port));
}

int Exchange(int limit, int textLength) {
    std::uint16_t port = 0;
    if (plat::LookupServicePort(sim::SIM_SERVICE_NAME, sim::SIM_SERVICE_PROTOCOL, &port) != plat::LookupResult::Found) {
        Fail("no services entry");
    }
    CSimMessage message;
    if (!message.BuildRemoteReq(1, std::string(static_cast<std::size_t>(textLength), 'r'), "", "", "", 0, 0)) {
        Fail("text too long for one frame");
    }
    CSimSocket socket;
    if (socket.Open() != 0 || ConnectTo(socket, "127.0.0.1", port) != 0) Fail("cannot connect");
    std::printf("%d\n", socket.SendFrame(message.Frame(), std::chrono::seconds(limit)));
    std::printf("%d\n", socket.ReceiveFrame(message.Frame(), std::chrono::seconds(limit)));
    for (std::uint8_t byte : socket.ReceiveBuffer()) std::printf("%02X", byte);
    std::printf("\n");
    return 0;
}

// Points every import of `function` from `dll` in this program's import table
// at `replacement` (the library's objects are linked in, so their calls go
// through it); gives the original function.
template <typename Function>
Function ReplaceImport(const char* dll, const char* function, Function replacement) {
    const auto original = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), function)));
    if (original == nullptr) Fail("no such function to replace");
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int replaced = 0;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk); slot->u1.Function != 0; ++slot) {
            if (slot->u1.Function != reinterpret_cast<ULONG_PTR>(original)) continue;
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            ++replaced;
        }
    }
    if (replaced == 0) Fail("the function is not imported");
    return original;
}

using CreateSocketFunction = SOCKET(WSAAPI*)(int, int, int, LPWSAPROTOCOL_INFOW, GROUP, DWORD);
using CloseSocketFunction = int(WSAAPI*)(SOCKET);
CreateSocketFunction g_createSocket = nullptr;
CloseSocketFunction g_closeSocket = nullptr;
int g_refused = 0;
int g_inheritable = 0;
int g_closed = 0;

SOCKET WSAAPI OldSystemsCreateSocket(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group,
                                     DWORD flags) {
    if ((flags & WSA_FLAG_NO_HANDLE_INHERIT) != 0) {
        ++g_refused;
        WSASetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    return g_createSocket(family, type, protocol, info, group, flags);
}

int WSAAPI ObservedCloseSocket(SOCKET socket) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0) {
        ++g_inheritable;
    }
    ++g_closed;
    return g_closeSocket(socket);
}

int Inheritance(const std::string& system) {
    if (system != "old" && system != "new") Fail("inheritance old|new");
    g_closeSocket = ReplaceImport("ws2_32.dll", "closesocket", &ObservedCloseSocket);
    if (system == "old") g_createSocket = ReplaceImport("ws2_32.dll", "WSASocketW", &OldSystemsCreateSocket);
    Exchange(1, 0);
    std::printf("%d %d %d\n", g_refused, g_inheritable, g_closed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    plat::StartSockets();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "connect" && argc == 4) {
        CSimSocket socket;
        if (socket.Open() != 0) Fail("cannot open a socket");
        std::printf("%d\n", ConnectTo(socket, argv[2], static_cast<std::uint16_t>(Int(argv[3]))));
        return 0;
    }
    if (command == "exchange" && argc == 4) return Exchange(Int(argv[2]), Int(argv[3]));
    if (command == "inheritance" && argc == 3) return Inheritance(argv[2]);
    Fail("unknown command or wrong number of arguments");
}
