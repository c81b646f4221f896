# SPDX-License-Identifier: MIT
# The DLL's export list: the interface under the names Microsoft's compiler
# gives it, and nothing else. Each row: the 32-bit name, the 64-bit name, the
# function or variable behind it, whether it is data, and the GNU compiler's
# names for it that a host built by g++ from the public header references
# (when they differ from the one behind it). The request functions are plain
# C names; the skeleton's carry Microsoft's decorations (the 32-bit members
# are __thiscall, "QAE"). The constructor's export is ConstructRovuzozivoze
# (exports_win32.cpp), which returns the object as Microsoft's callers expect.
set(ROVUZOZIVOZE_WINDOWS_EXPORTS
  "ZEPSimRemoteReq|ZEPSimRemoteReq|ZEPSimRemoteReq||"
  "ZEPMultsTestSendWin|ZEPMultsTestSendWin|ZEPMultsTestSendWin||"
  "??0CRovuzozivoze@@QAE@XZ|??0CRovuzozivoze@@QEAA@XZ|ConstructRovuzozivoze||_ZN13CRovuzozivozeC1Ev,_ZN13CRovuzozivozeC2Ev"
  "??4CRovuzozivoze@@QAEAAV0@ABV0@@Z|??4CRovuzozivoze@@QEAAAEAV0@AEBV0@@Z|_ZN13CRovuzozivozeaSERKS_||"
  "?fnRovuzozivoze@@YAHXZ|?fnRovuzozivoze@@YAHXZ|_Z14fnRovuzozivozev||"
  "?nRovuzozivoze@@3HA|?nRovuzozivoze@@3HA|nRovuzozivoze|DATA|")

# rovuzozivoze_windows_def_files(ARCH DIR): writes into DIR, for ARCH (x86 or
# x64), the three module-definition files of the DLL:
#   link.def   for the linker: Microsoft name = the function or variable;
#   msvc.def   for rovuzozivoze.lib: the Microsoft names;
#   mingw.def  for librovuzozivoze.dll.a: the GNU names a host built by g++
#              references, each imported by its Microsoft name ("==").
function(rovuzozivoze_windows_def_files arch dir)
  if(arch STREQUAL "x86")
    set(column 0)
  else()
    set(column 1)
  endif()
  set(head "LIBRARY rovuzozivoze.dll\nEXPORTS\n")
  set(link "${head}")
  set(msvc "${head}")
  set(mingw "${head}")
  foreach(row IN LISTS ROVUZOZIVOZE_WINDOWS_EXPORTS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields ${column} name)
    list(GET fields 2 internal)
    list(GET fields 3 kind)
    list(GET fields 4 gnu_names)
    if(kind)
      set(kind " ${kind}")
    endif()
    if(NOT gnu_names)
      set(gnu_names ${internal})
    endif()
    string(REPLACE "," ";" gnu_names "${gnu_names}")
    if(name STREQUAL internal)
      string(APPEND link "  ${name}\n")
    else()
      string(APPEND link "  ${name}=${internal}${kind}\n")
    endif()
    string(APPEND msvc "  ${name}${kind}\n")
    foreach(gnu IN LISTS gnu_names)
      if(gnu STREQUAL name)
        string(APPEND mingw "  ${name}\n")
      else()
        # binutils' dlltool takes DATA before the import name.
        string(APPEND mingw "  ${gnu}${kind} == ${name}\n")
      endif()
    endforeach()
  endforeach()
  # Rewritten only when changed, so a new configure relinks nothing.
  foreach(def link msvc mingw)
    file(WRITE ${dir}/${def}.def.new "${${def}}")
    file(COPY_FILE ${dir}/${def}.def.new ${dir}/${def}.def ONLY_IF_DIFFERENT)
    file(REMOVE ${dir}/${def}.def.new)
  endforeach()
endfunction()
