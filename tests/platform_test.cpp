// SPDX-License-Identifier: MIT
// The platform layer's pure parts: how native errors of sends and receives
// become the layer's codes.
#include <gtest/gtest.h>

#include <cerrno>

#include "rovuzozivoze/platform.h"

namespace {

TEST(IoErrorCode, EveryNameOfWouldBlockIsWouldBlock) {
    // The same value on Linux, distinct on some other systems.
    EXPECT_EQ(plat::IoErrorCode(EAGAIN), -plat::kErrWouldBlock);
    EXPECT_EQ(plat::IoErrorCode(EWOULDBLOCK), -plat::kErrWouldBlock);
}

TEST(IoErrorCode, OtherErrorsAreNegatedAndNoErrorStillFails) {
    EXPECT_EQ(plat::IoErrorCode(ECONNRESET), -ECONNRESET);
    EXPECT_EQ(plat::IoErrorCode(EPIPE), -EPIPE);
    EXPECT_LT(plat::IoErrorCode(0), 0);
}

}  // namespace
