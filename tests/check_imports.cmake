# SPDX-License-Identifier: MIT
# Checks that LIBRARY imports none of the functions in FORBIDDEN (a list) as
# undefined dynamic symbols (read with NM -D --undefined-only), versioned or
# not: a client library has no use for listening, accepting or shutting a
# connection down.
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(found "")
foreach(symbol IN LISTS FORBIDDEN)
  if(listing MATCHES " U ${symbol}(@[^\n]*)?\n")
    list(APPEND found ${symbol})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIBRARY} imports ${found}")
endif()
message(STATUS "${LIBRARY} imports none of ${FORBIDDEN}")
