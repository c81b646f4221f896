// SPDX-License-Identifier: MIT
// The platform layer's pure parts: how native errors of sends and receives
// become the layer's codes.
#include <gtest/gtest.h>

#include <cerrno>

#include "rovuzozivoze/platform.h"

namespace {

TEST(IoErrorCode, EveryNameOfWouldBlockIsWouldBlock) {
    EXPECT_EQ(plat::IoErrorCode(EAGAIN), -plat::kErrWouldBlock);
    // EWOULDBLOCK is a second value only on some systems; on Linux it is
    // EAGAIN again, and checking it would check nothing more.
    if constexpr (EWOULDBLOCK != EAGAIN) {
        EXPECT_EQ(plat::IoErrorCode(EWOULDBLOCK), -plat::kErrWouldBlock);
    }
}

TEST(IoErrorCode, OtherErrorsAreNegatedAndNoErrorStillFails) {
    EXPECT_EQ(plat::IoErrorCode(ECONNRESET), -ECONNRESET);
    EXPECT_EQ(plat::IoErrorCode(EPIPE), -EPIPE);
    EXPECT_LT(plat::IoErrorCode(0), 0);
}

}  // namespace
