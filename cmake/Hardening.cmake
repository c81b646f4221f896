# SPDX-License-Identifier: MIT
# The hardening Debian gives its own libraries and programs, for the shipped
# targets (the libraries' parts, the two programs and the Wireshark plugin,
# which reads untrusted captures), whatever the build:
#   - stack protector (-fstack-protector-strong) and, where the compiler has
#     it, control-flow protection (-fcf-protection);
#   - fortified libc calls (-D_FORTIFY_SOURCE=2) in optimised builds, unless
#     the flags already choose a level (dpkg-buildflags does) or a sanitizer
#     runs (it intercepts the plain calls);
#   - ELF: full RELRO and immediate binding (-z relro -z now), programs PIE;
#   - PE: ASLR and DEP (--dynamicbase --nxcompat), 64-bit ASLR on x64
#     (--high-entropy-va).
# The Debian recipe's CFLAGS/LDFLAGS from dpkg-buildflags come on top.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

check_cxx_compiler_flag(-fstack-protector-strong ROVUZOZIVOZE_HAS_STACK_PROTECTOR)
check_cxx_compiler_flag(-fcf-protection ROVUZOZIVOZE_HAS_CF_PROTECTION)
set(ROVUZOZIVOZE_HARDENING_COMPILE "")
if(NOT MSVC)
  if(ROVUZOZIVOZE_HAS_STACK_PROTECTOR)
    list(APPEND ROVUZOZIVOZE_HARDENING_COMPILE -fstack-protector-strong)
  endif()
  if(ROVUZOZIVOZE_HAS_CF_PROTECTION)
    list(APPEND ROVUZOZIVOZE_HARDENING_COMPILE -fcf-protection)
  endif()
endif()
# ROVUZOZIVOZE_FORTIFIED: a generator expression, 1 where the build fortifies.
if("${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE=[1-9]")
  set(ROVUZOZIVOZE_FORTIFIED 1)
elseif(MSVC OR ROVUZOZIVOZE_SANITIZE)
  set(ROVUZOZIVOZE_FORTIFIED 0)
else()
  set(ROVUZOZIVOZE_FORTIFIED $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  list(APPEND ROVUZOZIVOZE_HARDENING_COMPILE $<${ROVUZOZIVOZE_FORTIFIED}:-D_FORTIFY_SOURCE=2>)
endif()

set(ROVUZOZIVOZE_HARDENING_LINK "")
# What every program or library linking hardened code needs: mingw's driver
# links its stack-protector and fortify run-time (libssp, static here) only
# when told at link time.
set(ROVUZOZIVOZE_HARDENING_RUNTIME "")
if(WIN32 AND NOT MSVC)
  list(APPEND ROVUZOZIVOZE_HARDENING_LINK LINKER:--dynamicbase LINKER:--nxcompat)
  if(ROVUZOZIVOZE_HAS_STACK_PROTECTOR)
    list(APPEND ROVUZOZIVOZE_HARDENING_RUNTIME -fstack-protector-strong)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND ROVUZOZIVOZE_HARDENING_LINK LINKER:--high-entropy-va)
  endif()
elseif(NOT APPLE AND NOT MSVC)
  list(APPEND ROVUZOZIVOZE_HARDENING_LINK LINKER:-z,relro LINKER:-z,now)
endif()

# rovuzozivoze_hardening(TARGET...): the compile options for each target, and
# for the linked ones (shared libraries, loadable modules, programs) the link options; programs
# are position-independent. Whatever links the objects of the others gets the
# run-time they need.
function(rovuzozivoze_hardening)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${ROVUZOZIVOZE_HARDENING_COMPILE})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_link_options(${target} PRIVATE ${ROVUZOZIVOZE_HARDENING_LINK} ${ROVUZOZIVOZE_HARDENING_RUNTIME})
    else()
      target_link_options(${target} INTERFACE ${ROVUZOZIVOZE_HARDENING_RUNTIME})
    endif()
    if(NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
  endforeach()
endfunction()
