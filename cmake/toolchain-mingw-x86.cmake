# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
