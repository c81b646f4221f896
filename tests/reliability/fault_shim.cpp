// SPDX-License-Identifier: MIT
// Fault injection for tests, loaded with LD_PRELOAD into a host program; it
// is never part of the shipped library. It stands in front of the calls the
// library's platform layer makes and of operator new, counts them while the
// host has a window open, and fails one of them on request:
//
//   FAULT_SHIM_FAIL=OP:N   fail the Nth call of OP inside the window, where OP
//                          is socket, bind, connect, poll, send, recv,
//                          getaddrinfo, getservbyname_r or new
//   FAULT_SHIM_SEND=zero   a failed send passes no bytes (returns 0), and so
//                          does every send after it, instead of ECONNRESET
//   FAULT_SHIM_ERRNO=E     the failure carries error number E instead of the
//                          operation's usual one (getaddrinfo: EAI_SYSTEM with
//                          errno E; getservbyname_r returns E); EINTR fails
//                          the call once, as a signal would
//   FAULT_SHIM_SLOW_GETADDRINFO=MS
//                          every getaddrinfo inside the window answers only
//                          after MS milliseconds, as behind a slow DNS server
//
// The host finds the control functions below with dlsym. Calls outside the
// window (start-up, the host's own bookkeeping) are neither counted nor
// failed. The failures look like the real ones: -1 with errno, an EAI_ code,
// an error number, std::bad_alloc (nullptr for the nothrow forms).
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

enum Op { kSocket, kBind, kConnect, kPoll, kSend, kRecv, kGetaddrinfo, kGetservbynameR, kNew, kOpCount };
const char* const kOpNames[kOpCount] = {"socket", "bind",        "connect",         "poll", "send",
                                        "recv",   "getaddrinfo", "getservbyname_r", "new"};

std::atomic<bool> g_window{false};
std::atomic<long> g_calls[kOpCount];
std::atomic<bool> g_fired{false};
std::atomic<long> g_liveBlocks{0};
int g_failOp = -1;
long g_failNth = 0;
bool g_sendZero = false;
int g_errno = 0;  // 0: each operation's usual error
long g_slowResolverMs = 0;
std::atomic<bool> g_sendsStopped{false};

int OpIndex(const char* name, std::size_t length) {
    for (int i = 0; i < kOpCount; ++i) {
        if (std::strlen(kOpNames[i]) == length && std::strncmp(kOpNames[i], name, length) == 0) return i;
    }
    return -1;
}

// Counts the call and says whether this one is to fail.
bool ShouldFail(Op op) {
    if (!g_window.load()) return false;
    const long nth = g_calls[op].fetch_add(1) + 1;
    if (op != g_failOp || nth != g_failNth) return false;
    g_fired = true;
    return true;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void* Allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) g_liveBlocks.fetch_add(1);
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    g_liveBlocks.fetch_sub(1);
    std::free(block);
}

// The error number of an injected failure of an operation whose usual one
// is `usual`.
int Errno(int usual) { return g_errno != 0 ? g_errno : usual; }

}  // namespace

extern "C" {

// Opens the window: counters restart and FAULT_SHIM_FAIL is read afresh.
__attribute__((visibility("default"))) void fault_shim_begin() {
    for (auto& calls : g_calls) calls = 0;
    g_fired = false;
    g_failOp = -1;
    g_failNth = 0;
    const char* sendMode = std::getenv("FAULT_SHIM_SEND");
    g_sendZero = sendMode != nullptr && std::strcmp(sendMode, "zero") == 0;
    g_sendsStopped = false;
    const char* chosen = std::getenv("FAULT_SHIM_ERRNO");
    g_errno = chosen != nullptr ? std::atoi(chosen) : 0;
    const char* slow = std::getenv("FAULT_SHIM_SLOW_GETADDRINFO");
    g_slowResolverMs = slow != nullptr ? std::atol(slow) : 0;
    if (const char* wanted = std::getenv("FAULT_SHIM_FAIL")) {
        if (const char* colon = std::strchr(wanted, ':')) {
            g_failOp = OpIndex(wanted, static_cast<std::size_t>(colon - wanted));
            g_failNth = std::atol(colon + 1);
        }
    }
    g_window = true;
}

__attribute__((visibility("default"))) void fault_shim_end() { g_window = false; }

// Calls of `op` counted in the last window; -1 for an unknown name.
__attribute__((visibility("default"))) long fault_shim_calls(const char* op) {
    const int i = OpIndex(op, std::strlen(op));
    return i < 0 ? -1 : g_calls[i].load();
}

// 1 when the requested failure happened in the last window.
__attribute__((visibility("default"))) int fault_shim_fired() { return g_fired ? 1 : 0; }

// Blocks from operator new not yet deleted, over the whole process.
__attribute__((visibility("default"))) long fault_shim_live_blocks() { return g_liveBlocks.load(); }

int socket(int domain, int type, int protocol) {
    if (ShouldFail(kSocket)) return errno = Errno(EMFILE), -1;
    return Real<int (*)(int, int, int)>("socket")(domain, type, protocol);
}

int bind(int fd, const sockaddr* address, socklen_t length) {
    if (ShouldFail(kBind)) return errno = Errno(EADDRINUSE), -1;
    return Real<int (*)(int, const sockaddr*, socklen_t)>("bind")(fd, address, length);
}

int connect(int fd, const sockaddr* address, socklen_t length) {
    const auto real = Real<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (ShouldFail(kConnect)) {
        // An interrupted connect goes on in the background: it is started.
        if (g_errno == EINTR) real(fd, address, length);
        return errno = Errno(ENETUNREACH), -1;
    }
    return real(fd, address, length);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    if (ShouldFail(kPoll)) return errno = Errno(ENOMEM), -1;
    return Real<int (*)(pollfd*, nfds_t, int)>("poll")(fds, count, timeout);
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
    if (ShouldFail(kSend) || (g_window.load() && g_sendsStopped.load())) {
        if (!g_sendZero) return errno = Errno(ECONNRESET), -1;
        g_sendsStopped = true;
        return 0;
    }
    return Real<ssize_t (*)(int, const void*, size_t, int)>("send")(fd, data, size, flags);
}

ssize_t recv(int fd, void* data, size_t size, int flags) {
    if (ShouldFail(kRecv)) return errno = Errno(ECONNRESET), -1;
    return Real<ssize_t (*)(int, void*, size_t, int)>("recv")(fd, data, size, flags);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (ShouldFail(kGetaddrinfo)) {
        if (g_errno == 0) return EAI_MEMORY;
        errno = g_errno;
        return EAI_SYSTEM;
    }
    if (g_window.load() && g_slowResolverMs > 0) {
        timespec pause{g_slowResolverMs / 1000, (g_slowResolverMs % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return Real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo")(node, service, hints,
                                                                                               result);
}

int getservbyname_r(const char* name, const char* proto, servent* entry, char* buffer, size_t size,
                    servent** result) {
    if (ShouldFail(kGetservbynameR)) {
        *result = nullptr;
        return Errno(ENOMEM);
    }
    return Real<int (*)(const char*, const char*, servent*, char*, size_t, servent**)>("getservbyname_r")(
        name, proto, entry, buffer, size, result);
}

}  // extern "C"

// The replaceable allocation functions (plain, array, nothrow; the matching
// deletes, sized or not). Aligned forms are left to the runtime, which then
// pairs them with its own deletes.
void* operator new(std::size_t size) {
    if (ShouldFail(kNew)) throw std::bad_alloc();
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ShouldFail(kNew) ? nullptr : Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
