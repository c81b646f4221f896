// SPDX-License-Identifier: MIT
#include "rovuzozivoze/message.h"

#include "rovuzozivoze/socket.h"

using namespace sim;

void CSimMessage::SelectHost(const std::string& host) { m_host = host.empty() ? std::string(g_strDefaultHost) : host; }

bool CSimMessage::BuildRemoteReq(int selector, const std::string& text1, const std::string& host,
                                 const std::string& text2, const std::string& text3, int byte1, int byte2) {
    SelectHost(host);
    m_frame.clear();
    // Summed one by one so that even absurd lengths cannot wrap around.
    std::size_t body = SIM_REMOTE_REQ_BODY;
    for (const std::string* text : {&text1, &text2, &text3}) {
        if (text->size() > SIM_MAX_BODY - body) return false;
        body += text->size();
    }
    m_frame.assign(SIM_HEADER_SIZE + body, 0);
    Put32(m_frame, SIM_TYPE_AT, MSG_REMOTE_REQ);
    Put16(m_frame, SIM_LENGTH_AT, static_cast<std::uint16_t>(body));
    Put32(m_frame, SIM_HEADER_SIZE, static_cast<std::uint32_t>(selector));
    std::size_t position = SIM_HEADER_SIZE + 4;
    AppendString(text1, position);
    AppendString(text2, position);
    AppendString(text3, position);
    m_frame[position] = static_cast<std::uint8_t>(byte1);
    m_frame[position + 1] = static_cast<std::uint8_t>(byte2);
    return true;
}

void CSimMessage::BuildMultsTest(const std::string& host, int value1, int value2, int value3, int value4) {
    SelectHost(host);
    m_frame.assign(SIM_HEADER_SIZE + SIM_MULTS_TEST_BODY, 0);
    Put32(m_frame, SIM_TYPE_AT, MSG_MULTS_TEST);
    Put16(m_frame, SIM_LENGTH_AT, SIM_MULTS_TEST_BODY);
    std::size_t at = SIM_HEADER_SIZE;
    for (const int value : {value1, value2, value3, value4}) {
        Put32(m_frame, at, static_cast<std::uint32_t>(value));
        at += 4;
    }
}

// The frame is already sized for the field; this never resizes it.
void CSimMessage::AppendString(const std::string& text, std::size_t& position) {
    Put16(m_frame, position, static_cast<std::uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), m_frame.begin() + static_cast<std::ptrdiff_t>(position + 2));
    position += 2 + text.size();
}

int CSimMessage::Exchange(int limit) {
    m_record = ExchangeRecord{};
    CSimSocket socket;
    int rc = socket.Open();
    if (rc != 0) return Failed(ExchangeStep::Open, rc, socket);
    std::uint16_t port = 0;
    const plat::LookupResult lookup = plat::LookupServicePort(SIM_SERVICE_NAME, SIM_SERVICE_PROTOCOL, &port);
    if (lookup == plat::LookupResult::NoEntry) {
        m_record.step = ExchangeStep::Lookup;
        m_record.code = SIM_NO_SERVICE;
        return SIM_NO_SERVICE;
    }
    // A look-up that could not be made says nothing about the entry.
    if (lookup != plat::LookupResult::Found) return Failed(ExchangeStep::Lookup, SIM_FAILED, socket);
    m_record.port = port;
    rc = socket.ConnectTo(m_host, port);
    m_record.address = socket.Address();
    if (rc != 0) return Failed(socket.Resolved() ? ExchangeStep::Connect : ExchangeStep::Resolve, rc, socket);
    rc = socket.SendFrame(*this, limit);
    if (rc != static_cast<int>(m_frame.size())) return Failed(ExchangeStep::Send, rc, socket);
    const int received = socket.ReceiveFrame(*this, limit);
    socket.Close();
    if (received != SIM_REPLY_SIZE) {
        m_record.received = socket.ReceiveBuffer();
        return Failed(received < 0 ? ExchangeStep::Receive : ExchangeStep::Reply, received, socket);
    }
    m_record.step = ExchangeStep::Done;
    return SIM_OK;
}

int CSimMessage::Failed(ExchangeStep step, int code, const CSimSocket& socket) {
    m_record.step = step;
    m_record.code = code;
    // Only a step that met a platform error has one of its own.
    if (code < 0 && code != CSimSocket::SOCK_CLOSED && code != CSimSocket::SOCK_TIMEOUT) {
        m_record.platformError = socket.LastPlatformError();
    }
    return SIM_FAILED;
}

void CSimMessage::GetReply(int& type, int& value) const {
    if (m_frame.size() < static_cast<std::size_t>(SIM_REPLY_SIZE)) {
        type = 0;  // no reply: a type no request has
        value = 0;
        return;
    }
    type = static_cast<int>(Get32(m_frame, SIM_TYPE_AT));
    value = static_cast<int>(Get32(m_frame, SIM_HEADER_SIZE));
}
