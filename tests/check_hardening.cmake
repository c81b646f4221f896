# SPDX-License-Identifier: MIT
# Checks the hardening of one ELF file (a shared library or a program), read
# with READELF, as Debian's hardening-check does:
#   - RELRO: a GNU_RELRO segment, and immediate binding (BIND_NOW or NOW), so
#     that the whole GOT is read-only after start-up;
#   - a stack protector: the file calls __stack_chk_fail;
#   - with FORTIFY set: fortified libc calls (__*_chk);
#   - with PIE set: a position-independent program (type DYN, flag PIE);
#   - a stack that is not executable (GNU_STACK without E).
foreach(variable READELF FILE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DREADELF=... -DFILE=... [-DFORTIFY=ON] [-DPIE=ON] -P check_hardening.cmake")
  endif()
endforeach()
execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic --dyn-syms ${FILE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${FILE}")
endif()
set(missing "")
if(NOT listing MATCHES "\n[ \t]*GNU_RELRO[ \t]")
  list(APPEND missing "RELRO (no GNU_RELRO segment)")
endif()
if(NOT listing MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT listing MATCHES "\\(FLAGS_1\\)[^\n]*Flags:[^\n]* NOW")
  list(APPEND missing "immediate binding (-z now)")
endif()
if(NOT listing MATCHES "\n[ \t]*GNU_STACK[ \t]+[^\n]* RW  ")
  list(APPEND missing "a non-executable stack")
endif()
if(NOT listing MATCHES " UND __stack_chk_fail(@[^\n]*)?\n")
  list(APPEND missing "the stack protector (no __stack_chk_fail)")
endif()
if(FORTIFY AND NOT listing MATCHES " UND __[a-z_]+_chk(@[^\n]*)?\n")
  list(APPEND missing "fortified functions (no __*_chk)")
endif()
if(PIE)
  if(NOT listing MATCHES "Type:[ \t]+DYN " OR NOT listing MATCHES "\\(FLAGS_1\\)[^\n]*Flags:[^\n]* PIE")
    list(APPEND missing "PIE")
  endif()
endif()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${FILE} lacks ${missing}")
endif()
message(STATUS "${FILE}: RELRO, BIND_NOW, stack protector, fortify ${FORTIFY}, PIE ${PIE}")
