# SPDX-License-Identifier: MIT
# Compares the defined dynamic symbols of LIBRARY (read with NM) with the
# list in EXPECTED and names every symbol missing or extra.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    # "name@@VERSION" is the versioned form of name.
    string(REGEX REPLACE "@.*" "" symbol "${CMAKE_MATCH_1}")
    list(APPEND actual ${symbol})
  endif()
endforeach()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(REMOVE_DUPLICATES actual)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "export surface differs\n  missing: ${missing}\n  extra: ${extra}")
endif()
message(STATUS "exports: ${actual}")
