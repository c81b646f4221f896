// SPDX-License-Identifier: MIT
// The stand-in service (rovuzozivoze-server) under load, beside the minimal
// event-loop peer (bench_peer) in the same run. Runs inside the sandbox;
// prints one row per figure: "figure <TAB> service <TAB> peer" (a "-" where
// the peer has no such figure).
//
//   server_bench SERVER THREADS SECONDS IDLE [strace]
//
// In order: THREADS library clients making requests for SECONDS,
// against the peer, then twice against the service (its threads sampled
// throughout, its resident size after each phase); IDLE connections that
// send nothing held open while a well-behaved client is answered, then
// dropped at the read limit; with "strace", the service's system calls
// for 64 x 20 requests (strace -f -c).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel_requests.h"
#include "peer_process.h"
#include "request_calls.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "server_bench: %s\n", what.c_str());
    std::exit(1);
}

void Row(const std::string& figure, const std::string& service, const std::string& peer = "-") {
    std::printf("%s\t%s\t%s\n", figure.c_str(), service.c_str(), peer.c_str());
    std::fflush(stdout);
}

std::string Number(double value, int decimals = 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A field of /proc/PID/status ("Threads", "VmRSS"), as a number; -1 when
// the process is gone.
long StatusField(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// The service as a child process on the sandbox's port, optionally under
// strace; ready once its port file is there.
class Service {
public:
    Service(const std::string& path, const std::vector<std::string>& args, const std::string& straceOut = "") {
        char dir[] = "/tmp/server-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) Fail("mkdtemp failed");
        m_portFile = std::string(dir) + "/port";
        std::vector<std::string> argv;
        if (!straceOut.empty()) argv = {"strace", "-f", "-c", "-o", straceOut};
        argv.push_back(path);
        argv.insert(argv.end(), {"--port", std::to_string(bench::ServicePort()), "--port-file", m_portFile});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& arg : argv) raw.push_back(arg.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_launched, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) Fail("cannot start " + argv[0]);
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (access(m_portFile.c_str(), F_OK) != 0) {
            if (Clock::now() > end) Fail("the service did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = m_launched;
        if (!straceOut.empty()) {
            // The service is strace's one child.
            std::ifstream children("/proc/" + std::to_string(m_launched) + "/task/" + std::to_string(m_launched) +
                                   "/children");
            children >> m_pid;
        }
    }
    ~Service() {
        kill(m_pid, SIGTERM);
        waitpid(m_launched, nullptr, 0);
        unlink(m_portFile.c_str());
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_launched = -1;
    pid_t m_pid = -1;
    std::string m_portFile;
};

// The most threads the service has had while `work` ran.
template <typename Work>
long MostThreadsDuring(pid_t pid, Work work) {
    std::atomic<bool> done{false};
    std::atomic<long> most{0};
    std::thread sampler([&] {
        while (!done) {
            most = std::max(most.load(), StatusField(pid, "Threads"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    work();
    done = true;
    sampler.join();
    return most;
}

// `count` requests on each of `threads` threads, all started together.
void RequestsOnThreads(int threads, int count) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([count] {
            for (int i = 0; i < count; ++i) bench::Request(bench::Client::Library, i);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Idle(const std::string& server, int idle, std::int32_t value) {
    constexpr int kReadLimitMs = 5000;
    Service service(server, {"--value", std::to_string(value), "--read-limit", std::to_string(kReadLimitMs)});
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(idle));
    for (int i = 0; i < idle; ++i) {
        const int fd = Connect(bench::ServicePort());
        if (fd < 0) Fail("cannot open idle connection " + std::to_string(i));
        fds.push_back(fd);
    }
    const Clock::time_point opened = Clock::now();
    const Clock::time_point start = Clock::now();
    const bool answered = bench::Request(bench::Client::Library);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long threads = StatusField(service.Pid(), "Threads");
    const long rss = StatusField(service.Pid(), "VmRSS");
    Row("idle connections held", Number(idle));
    Row("well-behaved request answered beside them", answered ? "yes" : "no");
    Row("its wall time (200 ms of it the library's pauses)", Number(ms, 1) + " ms");
    Row("service threads / resident size with them", Number(threads) + " / " + Number(rss) + " KiB");
    // Each idle one must be closed by the service at its read limit.
    int dropped = 0;
    std::vector<pollfd> entries;
    for (int fd : fds) entries.push_back({fd, POLLIN, 0});
    const Clock::time_point end = opened + std::chrono::milliseconds(kReadLimitMs + 3000);
    std::size_t next = 0;
    while (next < entries.size() && Clock::now() < end) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (poll(&entries[next], 1, std::max(left, 0)) <= 0) break;
        char byte;
        if (read(entries[next].fd, &byte, 1) == 0) ++dropped;
        ++next;
    }
    const double lastMs = std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    Row("idle connections dropped by the read limit (" + Number(kReadLimitMs) + " ms)",
        Number(dropped) + " of " + Number(idle) + ", the last " + Number(lastMs) + " ms after they were opened");
    for (int fd : fds) close(fd);
}

// Total calls in strace -c output (its "total" line).
long StraceTotal(const std::string& path) {
    std::ifstream in(path);
    long total = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" total") == std::string::npos) continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // "100.00 SECONDS USECS/CALL CALLS [ERRORS] total"
        if (words.size() >= 5) total = std::atol(words[3].c_str());
    }
    return total;
}

void Syscalls(const std::string& server, std::int32_t value) {
    constexpr int kThreads = 64, kEach = 20;
    const std::string out = "/tmp/server-bench-strace.txt";
    long startup = 0;
    {
        Service service(server, {"--value", std::to_string(value)}, out);
    }
    startup = StraceTotal(out);
    {
        Service service(server, {"--value", std::to_string(value)}, out);
        RequestsOnThreads(kThreads, kEach);
    }
    const long total = StraceTotal(out);
    unlink(out.c_str());
    if (total < 0 || startup < 0) Fail("no strace summary");
    Row("system calls per request on the service side (strace -f -c, " + Number(kThreads * kEach) + " requests)",
        Number(static_cast<double>(total - startup) / (kThreads * kEach), 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) Fail("usage: server_bench SERVER THREADS SECONDS IDLE [strace]");
    const std::string server = argv[1];
    const int threads = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const int idle = std::atoi(argv[4]);
    const bool strace = argc > 5 && std::strcmp(argv[5], "strace") == 0;
    bench::RaiseDescriptorLimit();
    std::int32_t value = 0;
    double peerRate = 0;
    const std::string n = std::to_string(threads);
    {
        bench::PeerProcess peer;
        bench::WarmUp();
        value = bench_library_request();  // the peer's answer: the service gives the same
        peerRate = bench::RunParallel(bench::Client::Library, threads, seconds).requestsPerSecond;
    }
    const double ideal = threads / 0.2;
    {
        Service service(server, {"--value", std::to_string(value)});
        double rates[2];
        long rss[2];
        long most = 0;
        for (int phase = 0; phase < 2; ++phase) {
            most = std::max(most, MostThreadsDuring(service.Pid(), [&] {
                rates[phase] = bench::RunParallel(bench::Client::Library, threads, seconds).requestsPerSecond;
            }));
            rss[phase] = StatusField(service.Pid(), "VmRSS");
        }
        const double rate = (rates[0] + rates[1]) / 2;
        Row(n + " library clients: requests per second (ideal " + Number(ideal) + ")",
            Number(rate) + " (" + Number(100 * rate / ideal) + "%)",
            Number(peerRate) + " (" + Number(100 * peerRate / ideal) + "%)");
        Row(n + " library clients: phase 1 / phase 2", Number(rates[0]) + " / " + Number(rates[1]));
        Row("service threads, most seen under load", Number(most));
        Row("service resident size after phase 1 / phase 2", Number(rss[0]) + " / " + Number(rss[1]) + " KiB");
    }
    Idle(server, idle, value);
    if (strace) Syscalls(server, value);
    return bench::ExitStatus();
}
