// SPDX-License-Identifier: MIT
#include "support/sandbox.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::uint16_t ServicePort() {
    const char* in = std::getenv("ROVUZOZIVOZE_SANDBOX");
    const char* port = std::getenv("ROVUZOZIVOZE_SERVICE_PORT");
    if (in == nullptr || port == nullptr) {
        throw std::runtime_error("not inside the test sandbox: run this test through scripts/in-sandbox");
    }
    return static_cast<std::uint16_t>(std::atoi(port));
}

namespace {

// The sandbox's /etc/services is a private copy bind-mounted over the real
// file; only then may a test rewrite it.
void RequireSandboxServices() {
    ServicePort();
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(" /etc/services ") != std::string::npos) return;
    }
    throw std::runtime_error("/etc/services is not the sandbox's private copy");
}

std::string ReadServices() {
    std::ifstream in("/etc/services");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteServices(const std::string& content) {
    std::ofstream out("/etc/services", std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot rewrite the sandbox's /etc/services");
}

}  // namespace

ScopedServices::ScopedServices(const std::string& content) {
    RequireSandboxServices();
    m_saved = ReadServices();
    WriteServices(content);
}

ScopedServices::~ScopedServices() {
    try {
        WriteServices(m_saved);
    } catch (...) {
        // The sandbox and its copy end with the test process anyway.
    }
}

void LimitSendBuffers(int bytes) {
    ServicePort();  // only the sandbox's own network may be changed
    std::ofstream out("/proc/sys/net/ipv4/tcp_wmem");
    out << bytes << ' ' << bytes << ' ' << bytes << '\n';
    if (!out.flush()) throw std::runtime_error("cannot set the sandbox's net.ipv4.tcp_wmem");
}

void NarrowLocalPorts(int first, int last) {
    ServicePort();  // only the sandbox's own network may be changed
    std::ofstream out("/proc/sys/net/ipv4/ip_local_port_range");
    out << first << ' ' << last << '\n';
    if (!out.flush()) throw std::runtime_error("cannot set the sandbox's net.ipv4.ip_local_port_range");
}

std::string ServicesText(const std::string& extra) {
    return "echo\t\t7/tcp\n"
           "ssh\t\t22/tcp\n"
           "http\t\t80/tcp\t\twww\n" +
           extra;
}

int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

}  // namespace testing_support
