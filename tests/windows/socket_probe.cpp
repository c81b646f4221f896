// SPDX-License-Identifier: MIT
// A Windows program on the library's internal classes, for what the exported
// functions fold away: the socket result codes of the classic exchange's
// steps on the Windows back end (time-outs, closes, resets, refusals), which
// the request functions report only as 2 or -1. Prints one result per line;
// the Linux-side driver judges.
//
//   socket_probe connect HOST PORT
//       The code of the classic exchange's resolve or connect of HOST at
//       the "KAVONDREX" port (PORT: the entry's).
//   socket_probe exchange LIMIT TEXT_LENGTH
//       The classic exchange with 127.0.0.1 at the "KAVONDREX" port, each wait
//       allowed LIMIT seconds, of a remote request whose first text has
//       TEXT_LENGTH bytes; prints the send's and the receive's results (the
//       bytes sent, the reply's size, or the step's code) and the bytes
//       received.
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
#include <vector>

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "socket_probe: %s\n", why);
    std::exit(2);
}

int Int(const char* arg) { return static_cast<int>(std::strtol(arg, nullptr, 10)); }

// A step's line: what it gave (bytes sent, the reply's size) when the
// exchange went past it, else its code (0: never reached).
int StepResult(const ExchangeRecord& record, ExchangeStep step, int passed) {
    if (record.step > step) return passed;
    return record.step == step ? record.socketResult : 0;
}

int Exchange(int limit, int textLength) {
    CSimMessage message;
    if (!message.BuildRemoteReq(1, std::string(static_cast<std::size_t>(textLength), 'r'), "127.0.0.1", "", "", 0, 0)) {
        Fail("text too long for one frame");
    }
    const int size = static_cast<int>(message.Frame().size());
    message.Exchange(limit);
    const ExchangeRecord& record = message.LastExchange();
    if (record.step < ExchangeStep::Send) Fail("cannot connect");
    std::printf("%d\n", StepResult(record, ExchangeStep::Send, size));
    std::printf("%d\n", record.step >= ExchangeStep::Reply ? record.replySize : StepResult(record, ExchangeStep::Receive, 0));
    const std::vector<std::uint8_t>& bytes = record.step == ExchangeStep::Done ? message.Frame() : record.received;
    for (std::uint8_t byte : bytes) std::printf("%02X", byte);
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
        // The classic exchange to HOST at the services entry's port (PORT, as
        // the caller says): the code of its resolve or connect.
        if (Int(argv[3]) <= 0) Fail("port");
        CSimMessage message;
        message.BuildMultsTest(argv[2], 0, 0, 0, 0);
        message.Exchange(1);
        const ExchangeRecord& record = message.LastExchange();
        const bool failedThere = record.step == ExchangeStep::Resolve || record.step == ExchangeStep::Connect;
        std::printf("%d\n", failedThere ? record.socketResult : 0);
        return 0;
    }
    if (command == "exchange" && argc == 4) return Exchange(Int(argv[2]), Int(argv[3]));
    if (command == "inheritance" && argc == 3) return Inheritance(argv[2]);
    Fail("unknown command or wrong number of arguments");
}
