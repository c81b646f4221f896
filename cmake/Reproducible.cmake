# SPDX-License-Identifier: MIT
# The same sources give the same binaries wherever they are built
# (scripts/check-reproducible):
# - no absolute build path in the objects (debug information, __FILE__):
#   sources are named from the top of the source tree (./rovuzozivoze/...),
#   generated files from the top of the build tree (build/include/...). The
#   build tree's map comes last so that it wins when the build tree lies
#   inside the source tree;
# - no link time in a Windows DLL or program (the PE header's TimeDateStamp,
#   which GNU ld fills with the current time by default);
# - the build tree's RPATH relative to the program ($ORIGIN/...): the install
#   blanks it in place, so its length, a build path's, would stay in the
#   installed file's layout.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options("LINKER:--no-insert-timestamp")
endif()
