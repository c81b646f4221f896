// SPDX-License-Identifier: MIT
// The platform layer's pure parts: how native errors of sends and receives
// become the layer's error values.
#include <gtest/gtest.h>

#include <cerrno>

#include "rovuzozivoze/platform.h"

namespace {

using plat::Error;
using plat::ErrorKind;

TEST(IoError, EveryNameOfWouldBlockIsWouldBlock) {
    EXPECT_EQ(plat::IoError(EAGAIN), Error::Of(ErrorKind::WouldBlock));
    // EWOULDBLOCK is a second value only on some systems; on Linux it is
    // EAGAIN again, and checking it would check nothing more.
    if constexpr (EWOULDBLOCK != EAGAIN) {
        EXPECT_EQ(plat::IoError(EWOULDBLOCK), Error::Of(ErrorKind::WouldBlock));
    }
}

TEST(IoError, OtherErrorsKeepTheirNumberAndNoNumberStillFails) {
    EXPECT_EQ(plat::IoError(ECONNRESET), Error::System(ECONNRESET));
    EXPECT_EQ(plat::IoError(EPERM), Error::System(EPERM));
    const Error none = plat::IoError(0);
    EXPECT_TRUE(none.Is(ErrorKind::System));
    EXPECT_NE(none.code, 0);
}

}  // namespace
