# SPDX-License-Identifier: MIT
# Runs COMMAND (words separated by |) and passes only when it fails AND its output
# carries the sanitizer report matching REPORT: a run that merely crashed,
# or a report that did not end the run, both fail.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the deliberate fault did not fail the run\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${REPORT}")
  message(FATAL_ERROR "the run failed (${rc}) without the report '${REPORT}'\n${out}${err}")
endif()
message(STATUS "reported and failed (${rc}): ${REPORT}")
