# SPDX-License-Identifier: MIT
# What the test folders share: the sandbox and the GoogleTest programs.

# Tests that open sockets or resolve names run inside the sandbox
# (scripts/in-sandbox): a private network with only loopback and a services
# entry for this port. ROVUZOZIVOZE_SANDBOXED is the command prefix.
set(ROVUZOZIVOZE_SANDBOX ${PROJECT_SOURCE_DIR}/scripts/in-sandbox)
set(ROVUZOZIVOZE_TEST_PORT 47001)
set(ROVUZOZIVOZE_SANDBOXED "${ROVUZOZIVOZE_SANDBOX};--service-port;${ROVUZOZIVOZE_TEST_PORT};--")

# Every test carries labels for its areas, so that `ctest -L AREA` runs one
# area (CONTRIBUTING.md): its folder's (rovuzozivoze_test_area) and those its
# name gives it (ROVUZOZIVOZE_TEST_NAME_AREAS), so that a new test gets them
# without a word of its own. The test every_test_has_an_area holds each test
# to these areas:
set(ROVUZOZIVOZE_TEST_AREAS
    library      # the libraries' own tests (tests/), whatever else they are
    classic      # the classic interface: frames, ZEPSimRemoteReq, test-send, skeleton
    ext          # the second interface (rovuzozivoze_ext.h, librovuzozivoze-ext)
    platform     # the platform layer: sockets, native errors, deadlines
    abi          # exported symbols, imports, the binary interface
    header       # the public headers in each C and C++ dialect
    packaging    # hardening and build checks of what ships
    python       # the Python wrapper and rovuzozivoze.testing
    reliability  # peer faults, signals, descriptors, torture, load
    fuzz         # the committed fuzz inputs replayed
    tools        # the command-line client and the stand-in service (tools/tests)
    cli          # rovuzozivoze-cli
    service      # rovuzozivoze-server
    dissector    # the Wireshark plugin
    bench        # the benchmarks' own checks
    windows)     # the Windows build's checks
# AREA=REGEX: a test (a test program, for its cases) whose name matches
# REGEX is of AREA too.
set(ROVUZOZIVOZE_TEST_NAME_AREAS
    "classic=^((message|remote_req|exchange_record|test_send|skeleton)_test|c_consumer|cpp_consumer|header_)"
    "ext=(^ext_|[-_]ext(_|$))"
    "platform=^(platform|socket|deadline)_test$"
    "abi=(^export_surface|^abi_|_imports_|_exports_|^library_registers_)"
    "header=(^|_)header_"
    "packaging=(hardening_|^werror_|^every_test_has_)"
    "python=^python_"
    "fuzz=^fuzz_"
    "cli=(^cli_|^diagnose_|^wire_agreement_)"
    "service=(^server_|^wire_agreement_)"
    "dissector=^dissector_")

# rovuzozivoze_name_areas(NAME OUT): OUT is the areas NAME gives.
function(rovuzozivoze_name_areas name out)
  set(areas "")
  foreach(rule IN LISTS ROVUZOZIVOZE_TEST_NAME_AREAS)
    string(REGEX MATCH "^[^=]+" area "${rule}")
    string(REGEX REPLACE "^[^=]+=" "" pattern "${rule}")
    if(name MATCHES "${pattern}")
      list(APPEND areas ${area})
    endif()
  endforeach()
  set(${out} ${areas} PARENT_SCOPE)
endfunction()

# rovuzozivoze_label_tests_by_name(): gives each add_test() test of the
# current folder the areas its name gives it.
function(rovuzozivoze_label_tests_by_name)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    rovuzozivoze_name_areas(${test} areas)
    if(areas)
      set_property(TEST ${test} APPEND PROPERTY LABELS ${areas})
    endif()
  endforeach()
endfunction()

# rovuzozivoze_test_area(AREA): the label of every test of the calling folder
# and the folders below it that name no area of their own: add_test() tests
# and discovered cases alike (a directory property, which CTest adds to each
# test's own labels). At the folder's end its add_test() tests also get the
# areas of their names.
function(rovuzozivoze_test_area area)
  if(NOT area IN_LIST ROVUZOZIVOZE_TEST_AREAS)
    message(FATAL_ERROR "'${area}' is not a test area (ROVUZOZIVOZE_TEST_AREAS in cmake/Testing.cmake)")
  endif()
  set_property(DIRECTORY PROPERTY LABELS ${area})
  cmake_language(DEFER CALL rovuzozivoze_label_tests_by_name)
endfunction()

# rovuzozivoze_test(NAME [SANDBOX] [SERIAL] SOURCES... [LINK LIBRARY...]): a
# GoogleTest program on the internal library, test_support and LINK; each
# test case is its own CTest test (and process), named NAME.CASE, with the
# areas of NAME and of the folder. SANDBOX runs it inside the sandbox;
# SERIAL runs its cases with nothing else beside them (timing-sensitive
# cases on a loaded machine). The caller's folder has found GTest and
# included GoogleTest.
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
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
  # The areas of its name, for its cases once CTest has discovered them (in
  # ${name}_TESTS): given after the discovery, since a list of labels does
  # not pass through gtest_discover_tests' PROPERTIES.
  rovuzozivoze_name_areas(${name} areas)
  if(areas)
    set(labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${areas}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
  endif()
endfunction()
