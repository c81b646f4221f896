# SPDX-License-Identifier: MIT
# What the test folders share: the sandbox and the GoogleTest programs.

# Tests that open sockets or resolve names run inside the sandbox
# (scripts/in-sandbox): a private network with only loopback and a services
# entry for this port. ROVUZOZIVOZE_SANDBOXED is the command prefix.
set(ROVUZOZIVOZE_SANDBOX ${PROJECT_SOURCE_DIR}/scripts/in-sandbox)
set(ROVUZOZIVOZE_TEST_PORT 47001)
set(ROVUZOZIVOZE_SANDBOXED "${ROVUZOZIVOZE_SANDBOX};--service-port;${ROVUZOZIVOZE_TEST_PORT};--")

# rovuzozivoze_test(NAME [SANDBOX] [SERIAL] SOURCES... [LINK LIBRARY...]): a
# GoogleTest program on the internal library, test_support and LINK; each
# test case is its own CTest test (and process). SANDBOX runs it inside the
# sandbox; SERIAL runs its cases with nothing else beside them
# (timing-sensitive cases on a loaded machine). The caller's folder has
# found GTest and included GoogleTest.
function(rovuzozivoze_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SANDBOX;SERIAL" "" "LINK")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LINK} rovuzozivoze_core test_support GTest::gtest_main)
  rovuzozivoze_warnings(${name})
  if(arg_SANDBOX)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ROVUZOZIVOZE_SANDBOXED}")
  endif()
  # A case that skips (a tool it needs is missing) shows as skipped, not passed.
  set(properties TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(arg_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
