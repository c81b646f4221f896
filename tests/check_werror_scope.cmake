# SPDX-License-Identifier: MIT
# Configures the add_subdirectory consumer (tests/packaging/subdirectory) in
# WORK and checks the library's compile command there: no -Werror by
# default, -Werror when the consumer asks for it with ROVUZOZIVOZE_WERROR=ON.
function(library_compile_command out)
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/packaging/subdirectory -B ${WORK}
                          -DROVUZOZIVOZE_SOURCE_DIR=${SOURCE} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the subdirectory consumer failed:\n${errors}")
  endif()
  file(READ ${WORK}/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    if(file MATCHES "/rovuzozivoze/message[.]cpp$")
      string(JSON command GET "${commands}" ${i} command)
      set(${out} "${command}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no compile command for rovuzozivoze/message.cpp")
endfunction()

library_compile_command(consumer)
# -Werror itself; -Werror=KIND of the builder's flags (dpkg-buildflags:
# -Werror=format-security) turns one kind into an error, not all warnings.
if(consumer MATCHES "(^| )-Werror( |$)")
  message(FATAL_ERROR "-Werror reaches the library in a consumer's build:\n${consumer}")
endif()
if(NOT consumer MATCHES "-Wall")
  message(FATAL_ERROR "the library lost its warnings in a consumer's build:\n${consumer}")
endif()
library_compile_command(asked -DROVUZOZIVOZE_WERROR=ON)
if(NOT asked MATCHES "(^| )-Werror( |$)")
  message(FATAL_ERROR "ROVUZOZIVOZE_WERROR=ON did not turn -Werror on:\n${asked}")
endif()
file(REMOVE_RECURSE ${WORK})
