# SPDX-License-Identifier: MIT
# Checks that PROGRAM takes the second interface's request functions from
# its shared library (undefined dynamic symbols) and defines neither itself.
execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM} OUTPUT_VARIABLE imported RESULT_VARIABLE rc1)
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE defined RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
foreach(symbol rvz_remote_request rvz_test_send rvz_cancel_trigger)
  if(NOT imported MATCHES " U ${symbol}(@|\n)")
    message(FATAL_ERROR "${PROGRAM} does not import ${symbol} from the shared library")
  endif()
  if(defined MATCHES " ${symbol}\n")
    message(FATAL_ERROR "${PROGRAM} defines ${symbol} itself")
  endif()
endforeach()
message(STATUS "${PROGRAM} imports the request functions")
