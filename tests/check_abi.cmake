# SPDX-License-Identifier: MIT
# Compares the binary interface of LIBRARY (its DWARF, read by ABIDIFF) with
# the committed description EXPECTED (scripts/update-abi). Added functions
# and variables keep the interface compatible and pass; anything else fails:
# a symbol gone, a changed signature, a changed layout of a type the
# interface reaches (the skeleton class included).
execute_process(COMMAND ${ABIDIFF} --no-added-syms ${EXPECTED} ${LIBRARY}
                OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  # abidiff's exit status is a bit set: 1 error, 2 usage, 4 a change, 8 an incompatible change.
  message(FATAL_ERROR "${LIBRARY} differs from ${EXPECTED} (abidiff status ${rc}):\n${report}\n"
                      "An intended change: see CONTRIBUTING.md (binary interface) and scripts/update-abi.")
endif()
message(STATUS "${LIBRARY}: the interface of ${EXPECTED}\n${report}")
