# SPDX-License-Identifier: MIT
# Fails when LIBRARY (read with NM) registers anything to run at exit: a
# global with a destructor shows as an import of __cxa_atexit.
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
if(listing MATCHES "__cxa_atexit")
  message(FATAL_ERROR "${LIBRARY} registers destructors to run at exit (it imports __cxa_atexit)")
endif()
