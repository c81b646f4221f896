/* SPDX-License-Identifier: MIT */
// The result tables of both request functions as peer scripts: what the
// service does, and what the call must return. One table for every build
// that runs the calls (the library in-process, the Windows DLL under Wine).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_peer.h"

namespace testing_support {

struct ResultCase {
    const char* name;
    Script script;  // the peer's answer to the one request
    int result;     // what the request function returns
};

// ZEPSimRemoteReq: the reply's value, or 2.
std::vector<ResultCase> RemoteReqResultRows();
// ZEPMultsTestSendWin: 0 for type 2 with value 0, otherwise -1.
std::vector<ResultCase> TestSendResultRows();

// The case's name, for INSTANTIATE_TEST_SUITE_P.
inline std::string ResultCaseName(const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; }

}  // namespace testing_support
