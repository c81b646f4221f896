# SPDX-License-Identifier: MIT
# rovuzozivoze_version_resource(TARGET DESCRIPTION): gives the Windows DLL or
# program TARGET a VERSIONINFO resource with the project's version, its
# product name, DESCRIPTION, its file name, and the copyright notice of
# LICENSE with its holder as the company.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ROVUZOZIVOZE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?[0-9, -]+ " "" ROVUZOZIVOZE_COPYRIGHT_HOLDER "${ROVUZOZIVOZE_COPYRIGHT}")
if(NOT ROVUZOZIVOZE_COPYRIGHT OR ROVUZOZIVOZE_COPYRIGHT_HOLDER STREQUAL ROVUZOZIVOZE_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDER'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

function(rovuzozivoze_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(VERSION_FILE_TYPE VFT_DLL)
    set(VERSION_FILE_NAME ${target}.dll)
  else()
    set(VERSION_FILE_TYPE VFT_APP)
    set(VERSION_FILE_NAME ${target}.exe)
  endif()
  set(VERSION_DESCRIPTION "${description}")
  set(VERSION_INTERNAL_NAME ${target})
  set(VERSION_COMPANY "${ROVUZOZIVOZE_COPYRIGHT_HOLDER}")
  set(VERSION_COPYRIGHT "${ROVUZOZIVOZE_COPYRIGHT}")
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# rovuzozivoze_windows_minimum(TARGET...): the PE header of each DLL or program
# names Windows Vista (6.0) as the oldest system and subsystem it runs on, the
# first with what it imports (GetTickCount64, inet_pton). GNU ld writes 4.0
# (x86) or 5.2 (x64) by default, which would let an older Windows load the
# file and fail only at its first call of those.
function(rovuzozivoze_windows_minimum)
  foreach(target IN LISTS ARGN)
    target_link_options(${target} PRIVATE LINKER:--major-os-version,6 LINKER:--minor-os-version,0
                        LINKER:--major-subsystem-version,6 LINKER:--minor-subsystem-version,0)
  endforeach()
endfunction()
