# SPDX-License-Identifier: MIT
# The Python wrapper, made from examples/python/rovuzozivoze.py.in with the
# project's version in __version__.
#
# rovuzozivoze_python_wrapper(OUTPUT LIBRARY EXT_LIBRARY): writes the wrapper
# to OUTPUT. LIBRARY and EXT_LIBRARY are where the installed wrapper finds
# the classic library and librovuzozivoze-ext installed with it (paths
# relative to the wrapper's folder, or absolute); "" for a wrapper that
# leaves the search to ROVUZOZIVOZE_LIBRARY / ROVUZOZIVOZE_EXT_LIBRARY and
# the loader.
function(rovuzozivoze_python_wrapper output library ext_library)
  foreach(kind "" EXT_)
    if(kind STREQUAL "")
      set(path "${library}")
    else()
      set(path "${ext_library}")
    endif()
    if(path STREQUAL "")
      set(ROVUZOZIVOZE_PYTHON_${kind}LIBRARY None)
    else()
      set(ROVUZOZIVOZE_PYTHON_${kind}LIBRARY "\"${path}\"")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/examples/python/rovuzozivoze.py.in ${output} @ONLY)
endfunction()
