# SPDX-License-Identifier: MIT
# Checks the PE header of one DLL or program (read with OBJDUMP -p): the
# loader may place it anywhere (DYNAMIC_BASE, with its relocations kept) and
# runs its data as no code (NX_COMPAT); with HIGH_ENTROPY set (x64) it may be
# placed anywhere in the 64-bit address space too (HIGH_ENTROPY_VA). Its
# header names Windows 6.0 (Vista) as the oldest it runs on, for the system
# and the subsystem alike: an older Windows then refuses to load it, instead
# of failing later on an import Vista brought (GetTickCount64).
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${FILE}")
endif()
if(NOT listing MATCHES "\nDllCharacteristics[ \t]+([0-9a-fA-F]+)\n")
  message(FATAL_ERROR "no DllCharacteristics in the header of ${FILE}")
endif()
set(hex ${CMAKE_MATCH_1})
math(EXPR flags "0x${hex}")
set(wanted "DYNAMIC_BASE=0x40" "NX_COMPAT=0x100")
if(HIGH_ENTROPY)
  list(APPEND wanted "HIGH_ENTROPY_VA=0x20")
endif()
set(missing "")
foreach(entry IN LISTS wanted)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 bit)
  math(EXPR set "${flags} & ${bit}")
  if(set EQUAL 0)
    list(APPEND missing ${name})
  endif()
endforeach()
# Without its relocations the image cannot be moved, whatever DYNAMIC_BASE says.
# The file header's flags: one indented line each, after its Characteristics line.
string(REGEX MATCH "\nCharacteristics[ \t]+0x[0-9a-fA-F]+\n(\t[^\n]*\n)*" file_flags "${listing}")
if(file_flags MATCHES "\trelocations stripped\n")
  list(APPEND missing "relocations (stripped)")
endif()
if(missing)
  message(FATAL_ERROR "${FILE} lacks ${missing} (DllCharacteristics 0x${hex})")
endif()
foreach(field OSystem Subsystem)
  set(version "")
  foreach(part Major Minor)
    if(NOT listing MATCHES "\n${part}${field}Version[ \t]+([0-9]+)\n")
      message(FATAL_ERROR "no ${part}${field}Version in the header of ${FILE}")
    endif()
    list(APPEND version ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN version "." version)
  if(NOT version STREQUAL "6.0")
    message(FATAL_ERROR "${FILE} gives ${field} version ${version}, not 6.0 (Vista)")
  endif()
endforeach()
message(STATUS "${FILE}: ${wanted}, Windows 6.0")
