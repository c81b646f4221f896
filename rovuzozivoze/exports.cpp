// SPDX-License-Identifier: MIT
// The library's exported functions. Each entry catches everything: no
// exception may cross into the host application; only a cancelled thread's
// forced unwind passes.
#include "rovuzozivoze/exports.h"

#include <string>

#include "rovuzozivoze.h"
#include "rovuzozivoze/forced_unwind.h"
#include "rovuzozivoze/message.h"
#include "rovuzozivoze/platform.h"

int nRovuzozivoze = 0;

namespace {

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

extern "C" ROVUZOZIVOZE_FORCED_UNWIND_ENTRY ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL ZEPSimRemoteReq(int selector, const char* text1, const char* host,
                                                                  const char* text2, const char* text3, int byte1,
                                                                  int byte2) try {
    EnsureSocketsStarted();
    if (selector < 1 || selector > 8) return -1;
    // Copied at entry: nothing of the caller's memory is used later.
    const std::string strText1 = TextOrEmpty(text1);
    const std::string strHost = TextOrEmpty(host);
    const std::string strText2 = TextOrEmpty(text2);
    const std::string strText3 = TextOrEmpty(text3);
    CSimMessage message;
    if (!message.BuildRemoteReq(selector, strText1, strHost, strText2, strText3, byte1, byte2)) {
        return CSimMessage::SIM_FAILED;
    }
    message.Exchange(sim::SIM_REQUEST_TIMEOUT);
    return message.ClassicResult(sim::MSG_REMOTE_REQ);
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return CSimMessage::SIM_FAILED;
}

extern "C" ROVUZOZIVOZE_FORCED_UNWIND_ENTRY ROVUZOZIVOZE_API int ROVUZOZIVOZE_CALL ZEPMultsTestSendWin(const char* host, int value1, int value2,
                                                                      int value3, int value4) try {
    // A null host has no text to format; it is refused before any look-up.
    if (host == nullptr) return -1;
    const std::string strHost(host);
    EnsureSocketsStarted();
    CSimMessage message;
    message.BuildMultsTest(strHost, value1, value2, value3, value4);
    message.Exchange(sim::SIM_REQUEST_TIMEOUT);
    return message.ClassicResult(sim::MSG_MULTS_TEST);
} ROVUZOZIVOZE_PASS_FORCED_UNWIND catch (...) {
    return -1;
}

CRovuzozivoze::CRovuzozivoze() {
    // Started directly each time, bypassing g_bSocketsReady.
    plat::StartSockets();
}

CRovuzozivoze& CRovuzozivoze::operator=(const CRovuzozivoze&) { return *this; }

int ROVUZOZIVOZE_CALL fnRovuzozivoze() { return 42; }
