// SPDX-License-Identifier: MIT
#include "server/service.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "common/error_name.h"
#include "rovuzozivoze/platform.h"
#include "server/server_log.h"
#include "server/server_os.h"

namespace server {

namespace {

// "Address already in use (EADDRINUSE, error 98)": the platform layer's
// text and the code's name. Asio's codes are the native ones (errno, or
// the Windows Sockets code).
std::string Reason(const asio::error_code& error) {
    return plat::ErrorText(error.value()) + " (" + tools::ErrorLabel(error.value()) + ")";
}

// How long accepting rests after a failure that no dropped connection
// mended, so that connections can end first.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The least time between two reports of failed accepts.
constexpr std::chrono::seconds kAcceptReportGap{1};

// The process's descriptors (EMFILE) or the system's (ENFILE) are used up.
bool OutOfDescriptors(const asio::error_code& error) {
    return error == asio::error::no_descriptors ||
           (error.category() == asio::error::get_system_category() && error.value() == ENFILE);
}

}  // namespace

Service::Service(const ServerConfig& config, Journal& journal) : m_config(config), m_journal(journal) {}

std::string Service::Open(const std::vector<plat::Endpoint>& addresses) {
    asio::error_code error;
    m_signals.add(SIGINT, error);
    if (!error) m_signals.add(SIGTERM, error);
#ifdef SIGBREAK
    if (!error) m_signals.add(SIGBREAK, error);  // Windows: Ctrl-Break
#endif
    if (error) return "cannot handle the stop signals: " + Reason(error);

    bool anyIpv4 = false;
    for (const plat::Endpoint& address : addresses) {
        anyIpv4 = anyIpv4 || (address.family == plat::Family::IPv4 && address.bytes[0] == 0 && address.bytes[1] == 0 &&
                              address.bytes[2] == 0 && address.bytes[3] == 0);
    }
    m_port = addresses.empty() ? 0 : addresses.front().port;
    for (const plat::Endpoint& address : addresses) {
        asio::ip::address ip;
        if (address.family == plat::Family::IPv4) {
            ip = asio::ip::address_v4({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
        } else {
            asio::ip::address_v6::bytes_type bytes;
            std::copy(std::begin(address.bytes), std::end(address.bytes), bytes.begin());
            ip = asio::ip::address_v6(bytes);
        }
        // The first listener's port (chosen by the system for 0) for all.
        const asio::ip::tcp::endpoint local(ip, m_port);
        plat::Endpoint named = address;
        named.port = m_port;
        auto listener = std::make_unique<Listener>(m_loop);
        asio::ip::tcp::acceptor& acceptor = listener->acceptor;
        acceptor.open(local.protocol(), error);
#ifndef _WIN32
        // A restarted service may take its port back while old connections
        // linger. Not on Windows: there it needs no option for that, and with
        // it a second service could bind a port in use and share its
        // connections.
        if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
#endif
        if (!error && ip.is_v6()) {
            // "::" takes IPv4 clients too (dual-stack), whatever the
            // system's default, unless "0.0.0.0" is listened on beside it.
            const bool any = ip.is_unspecified() && !anyIpv4;
            acceptor.set_option(asio::ip::v6_only(!any), error);
        }
        if (!error) acceptor.bind(local, error);
        if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (!error) m_port = acceptor.local_endpoint(error).port();
        if (error) return named.Text() + ": " + Reason(error);
        named.port = m_port;
        listener->text = named.Text();
        m_listeners.push_back(std::move(listener));
    }
    return "";
}

std::string Service::ListeningText() const {
    std::string text;
    for (const std::unique_ptr<Listener>& listener : m_listeners) {
        if (!text.empty()) text += ", ";
        text += listener->text;
    }
    return text;
}

void Service::Run() {
    WaitForSignal();
    for (const std::unique_ptr<Listener>& listener : m_listeners) {
        ++m_acceptLoops;
        asio::co_spawn(m_loop, AcceptLoop(*listener), asio::detached);
    }
    m_loop.run();
}

std::string Service::ForwardSignals(std::function<void(int)> forward) {
    m_forward = std::move(forward);
#ifdef SIGHUP
    // A closed terminal ends the command, which then ends the service.
    asio::error_code error;
    m_signals.add(SIGHUP, error);
    if (error) return "cannot handle SIGHUP: " + Reason(error);
#endif
    return "";
}

void Service::StopSoon() {
    asio::post(m_loop, [this] {
        if (!m_stopping) Stop();
    });
}

void Service::WaitForSignal() {
    m_signals.async_wait([this](const asio::error_code& error, int signal) {
        if (error) return;  // cancelled: the service has stopped
        if (!m_forward) {
            Stop();
            return;
        }
        m_forward(signal);
        WaitForSignal();
    });
}

void Service::Stop() {
    m_stopping = true;
    asio::error_code ignored;
    for (const std::unique_ptr<Listener>& listener : m_listeners) {
        listener->acceptor.close(ignored);
        listener->pause.cancel();
    }
    for (const std::weak_ptr<Connection>& entry : m_live) {
        if (const std::shared_ptr<Connection> connection = entry.lock()) connection->Stop();
    }
}

asio::awaitable<void> Service::AcceptLoop(Listener& listener) {
    asio::ip::tcp::acceptor& acceptor = listener.acceptor;
    while (!m_stopping) {
        asio::error_code error;
        asio::ip::tcp::socket socket(m_loop);
        asio::ip::tcp::endpoint remote;  // filled in by the accept itself: no look-up after it
        co_await acceptor.async_accept(socket, remote, asio::redirect_error(asio::use_awaitable, error));
        if (m_stopping) break;
        if (error) {
            if (OutOfDescriptors(error) && !os::ConnectionWaiting(acceptor.native_handle())) {
                // Linux fails an accept at the limit even with nobody to
                // accept: wait for someone. The queue is empty, so an
                // arrival is a new readiness event.
                co_await acceptor.async_wait(asio::socket_base::wait_read,
                                               asio::redirect_error(asio::use_awaitable, error));
                continue;
            }
            // Out of descriptors, a connection that has kept one waiting for
            // its client gives it up to the client that waits now.
            const bool dropped = OutOfDescriptors(error) && DropOldestWaiting();
            ReportAcceptFailure(error, dropped);
            if (dropped) continue;
            listener.pause.expires_after(kAcceptPause);
            co_await listener.pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        // Small replies in pieces must leave as pieces; a reply sent whole
        // needs no option (and no system call) for that.
        if (m_config.fault.kind == FaultKind::Split || m_config.fault.kind == FaultKind::Slow) {
            socket.set_option(asio::ip::tcp::no_delay(true), error);
        }
        const std::string host = remote.address().to_string();
        auto connection = std::make_shared<Connection>(
            std::move(socket), (remote.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(remote.port()));
        asio::co_spawn(m_loop, Serve(std::move(connection)), asio::detached);
    }
    if (--m_acceptLoops == 0) m_signals.cancel();  // nothing else keeps the loop running
}

bool Service::DropOldestWaiting() {
    for (const std::weak_ptr<Connection>& entry : m_live) {
        const std::shared_ptr<Connection> connection = entry.lock();
        if (connection && connection->waiting && !connection->dropped && !connection->stopping) {
            connection->Drop();
            return true;
        }
    }
    return false;
}

void Service::ReportAcceptFailure(const asio::error_code& error, bool dropped) {
    ++m_failedAccepts;
    if (dropped) ++m_droppedWaiting;
    const auto now = std::chrono::steady_clock::now();
    if (m_acceptReported && now - m_lastAcceptReport < kAcceptReportGap) return;
    LogLine("cannot accept a connection: " + Reason(error) + "; " + std::to_string(m_failedAccepts) +
            " failed accepts since the last such line, " + std::to_string(m_droppedWaiting) +
            " waiting connections dropped to make room");
    m_acceptReported = true;
    m_lastAcceptReport = now;
    m_failedAccepts = 0;
    m_droppedWaiting = 0;
}

asio::awaitable<void> Service::Serve(std::shared_ptr<Connection> connection) {
    // Listed while served, so that a stop reaches it.
    const auto entry = m_live.insert(m_live.end(), connection);
    co_await ServeConnection(connection, m_config, m_journal);
    m_live.erase(entry);
}

}  // namespace server
