# SPDX-License-Identifier: MIT
# rovuzozivoze_version_resource(TARGET DESCRIPTION): gives the Windows DLL or
# program TARGET a VERSIONINFO resource with the project's version, its
# product name, DESCRIPTION and its file name.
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
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
