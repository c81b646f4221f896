# SPDX-License-Identifier: MIT
# Compares the defined dynamic symbols of LIBRARY (read with NM) with the
# list in EXPECTED and names every symbol missing or extra. With
# VERSION_NODE, every symbol but the node itself must be defined in that node
# (name@@VERSION_NODE). An EXPECTED entry written "name@@NODE" is compared
# with the symbol's versioned name: each symbol in its own node.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(actual "")
set(outside_node "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    set(versioned "${CMAKE_MATCH_1}")
    # "name@@VERSION" is the versioned form of name.
    string(REGEX REPLACE "@.*" "" symbol "${versioned}")
    list(APPEND actual ${symbol})
    list(APPEND actual_versioned ${versioned})
    if(VERSION_NODE AND NOT symbol STREQUAL VERSION_NODE AND NOT versioned STREQUAL "${symbol}@@${VERSION_NODE}")
      list(APPEND outside_node ${versioned})
    endif()
  endif()
endforeach()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
if(expected MATCHES "@@")
  set(actual ${actual_versioned})
endif()
list(REMOVE_DUPLICATES actual)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra OR outside_node)
  message(FATAL_ERROR "export surface differs\n  missing: ${missing}\n  extra: ${extra}\n  not in ${VERSION_NODE}: ${outside_node}")
endif()
message(STATUS "exports: ${actual}")
