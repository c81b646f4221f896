// SPDX-License-Identifier: MIT
#include "rovuzozivoze/message.h"

#include <chrono>

#include "rovuzozivoze/request_machine.h"

using namespace sim;

// Builds request frames and carries them over a socket, leaving the reply in the same buffer. A
// build function picks the host and writes the frame, then Exchange sets up a socket policy and
// runs ExchangeOn, which looks up the port, connects, sends and receives. Each way out passes
// through Finish, directly or by way of Failed, so m_record tells where and why the exchange
// ended. Because the reply takes the request's place, the frame has to be built again before
// another exchange.
void CSimMessage::SelectHost(const std::string& host) { m_host = host.empty() ? std::string(g_strDefaultHost) : host; }

// The body is 4 bytes of selector, three texts with 2-byte lengths, and 2 single bytes: 12 plus
// the texts. With "ab", "" and "xyz" it is 17 bytes and the frame 23. The host selects the
// destination and is not part of the frame.
bool CSimMessage::BuildRemoteReq(int selector, const std::string& text1, const std::string& host,
                                 const std::string& text2, const std::string& text3, int byte1, int byte2) {
    SelectHost(host);
    // Cleared before the size check, so a refused build on a reused message leaves no old frame
    // behind.
    m_frame.clear();
    // Summed one by one so that even absurd lengths cannot wrap around.
    std::size_t body = SIM_REMOTE_REQ_BODY;
    for (const std::string* text : {&text1, &text2, &text3}) {
        // body stays at or below SIM_MAX_BODY throughout, so the subtraction cannot go below zero.
        // Texts of 65,523 bytes together pass; one more is refused.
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
    // Keeps the low 8 bits: 258 is written as 2.
    m_frame[position] = static_cast<std::uint8_t>(byte1);
    m_frame[position + 1] = static_cast<std::uint8_t>(byte2);
    return true;
}

void CSimMessage::BuildMultsTest(const std::string& host, int value1, int value2, int value3, int value4) {
    SelectHost(host);
    // The size is fixed at 6 + 16 = 22 bytes, with the four values at offsets 6, 10, 14 and 18.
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
    // The cast loses nothing, since BuildRemoteReq has already refused bodies over 65,535 bytes.
    Put16(m_frame, position, static_cast<std::uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), m_frame.begin() + static_cast<std::ptrdiff_t>(position + 2));
    // Moves the caller's position past the length and the text, so the next field follows
    // directly: 2 bytes of text at position 10 leave it at 14.
    position += 2 + text.size();
}

int CSimMessage::Exchange(int limit) {
    ExchangeSettings settings;
    settings.profile = ExchangeProfile::Classic();
    settings.family = plat::FamilyFilter::IPv4Only;
    settings.waitLimit = limit < 0 ? std::chrono::milliseconds(-1) : std::chrono::seconds(limit);
    RequestMachine machine(std::move(m_frame), m_host, settings, false);
    Drive(machine);
    m_record = machine.Record();
    m_frame = machine.Frame();
    if (m_record.status == ExchangeStatus::NoService) return SIM_NO_SERVICE;
    return m_record.step == ExchangeStep::Done ? SIM_OK : SIM_FAILED;
}

using plat::Error;
using plat::ErrorKind;

ExchangeStatus StatusOf(ExchangeStep step, const Error& error) {
    if (error.Is(ErrorKind::TimedOut) || error.IsSystem(plat::kErrTimedOut)) return ExchangeStatus::TimedOut;
    if (error.Is(ErrorKind::Cancelled)) return ExchangeStatus::Cancelled;
    if (step == ExchangeStep::Resolve) {
        return error.Is(ErrorKind::Resolver) ? ExchangeStatus::Unresolved : ExchangeStatus::System;
    }
    const bool system = error.Is(ErrorKind::System);
    if (step == ExchangeStep::Connect && system) {
        if (error.code == plat::kErrConnRefused) return ExchangeStatus::Refused;
        if (plat::IsUnreachable(error.code)) return ExchangeStatus::Unreachable;
    }
    if (step == ExchangeStep::Send || step == ExchangeStep::Receive) {
        if (error.Is(ErrorKind::Closed) || (system && plat::IsPeerGone(error.code))) return ExchangeStatus::Closed;
    }
    return ExchangeStatus::System;
}

void ReplyOf(const std::vector<std::uint8_t>& frame, int& type, int& value) {
    if (frame.size() < static_cast<std::size_t>(SIM_REPLY_SIZE)) {
        type = 0;  // no reply: a type no request has
        value = 0;
        return;
    }
    type = static_cast<int>(Get32(frame, SIM_TYPE_AT));
    value = static_cast<int>(Get32(frame, SIM_HEADER_SIZE));
}

int ClassicResultOf(const ExchangeRecord& record, const std::vector<std::uint8_t>& frame, std::uint32_t requestType) {
    int type = 0;
    int value = 0;
    const bool answered = record.step == ExchangeStep::Done;
    if (answered) ReplyOf(frame, type, value);
    if (requestType == MSG_MULTS_TEST) return answered && type == MSG_MULTS_TEST && value == 0 ? 0 : -1;
    if (record.status == ExchangeStatus::NoService) return CSimMessage::SIM_NO_SERVICE;
    return answered && type == MSG_REMOTE_REQ ? value : CSimMessage::SIM_FAILED;
}

void CSimMessage::GetReply(int& type, int& value) const { ReplyOf(m_frame, type, value); }

int CSimMessage::ClassicResult(std::uint32_t requestType) const { return ClassicResultOf(m_record, m_frame, requestType); }
