# The DLL's export list: the interface under the names Microsoft's compiler
# gives it, and nothing else. Each row: the 32-bit name, the 64-bit name, the
# GNU compiler's name of the code or data behind it, and whether it is data.
# The request functions are plain C names; the skeleton's names carry
# Microsoft's decorations (the 32-bit members are __thiscall, "QAE").
set(ROVUZOZIVOZE_WINDOWS_EXPORTS
  "ZEPSimRemoteReq|ZEPSimRemoteReq|ZEPSimRemoteReq|"
  "ZEPMultsTestSendWin|ZEPMultsTestSendWin|ZEPMultsTestSendWin|"
  "??0CRovuzozivoze@@QAE@XZ|??0CRovuzozivoze@@QEAA@XZ|_ZN13CRovuzozivozeC1Ev|"
  "??4CRovuzozivoze@@QAEAAV0@ABV0@@Z|??4CRovuzozivoze@@QEAAAEAV0@AEBV0@@Z|_ZN13CRovuzozivozeaSERKS_|"
  "?fnRovuzozivoze@@YAHXZ|?fnRovuzozivoze@@YAHXZ|_Z14fnRovuzozivozev|"
  "?nRovuzozivoze@@3HA|?nRovuzozivoze@@3HA|nRovuzozivoze|DATA")
# GNU names a GNU C++ host may also reference for an export: the base-object
# constructor is the same code as the complete-object one.
set(ROVUZOZIVOZE_WINDOWS_GNU_ALIASES "_ZN13CRovuzozivozeC1Ev|_ZN13CRovuzozivozeC2Ev")

# rovuzozivoze_windows_def_files(ARCH DIR): writes into DIR, for ARCH (x86 or
# x64), the three module-definition files of the DLL:
#   link.def   for the linker: Microsoft name = internal GNU name;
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
    if(kind)
      set(kind " ${kind}")
    endif()
    if(name STREQUAL internal)
      string(APPEND link "  ${name}\n")
      string(APPEND mingw "  ${name}\n")
    else()
      string(APPEND link "  ${name}=${internal}${kind}\n")
      set(gnu_names ${internal})
      foreach(alias IN LISTS ROVUZOZIVOZE_WINDOWS_GNU_ALIASES)
        string(REPLACE "|" ";" pair "${alias}")
        list(GET pair 0 of)
        if(of STREQUAL internal)
          list(GET pair 1 also)
          list(APPEND gnu_names ${also})
        endif()
      endforeach()
      foreach(gnu IN LISTS gnu_names)
        # binutils' dlltool takes DATA before the import name.
        string(APPEND mingw "  ${gnu}${kind} == ${name}\n")
      endforeach()
    endif()
    string(APPEND msvc "  ${name}${kind}\n")
  endforeach()
  # Rewritten only when changed, so a new configure relinks nothing.
  foreach(def link msvc mingw)
    file(WRITE ${dir}/${def}.def.new "${${def}}")
    file(COPY_FILE ${dir}/${def}.def.new ${dir}/${def}.def ONLY_IF_DIFFERENT)
    file(REMOVE ${dir}/${def}.def.new)
  endforeach()
endfunction()
