# SPDX-License-Identifier: MIT
# The Python wrapper, made from examples/python/rovuzozivoze.py.in with the
# project's version in __version__.
#
# rovuzozivoze_python_wrapper(OUTPUT LIBRARY): writes the wrapper to OUTPUT.
# LIBRARY is where the installed wrapper finds the library installed with
# it (a path relative to the wrapper's folder, or absolute); "" for a
# wrapper that leaves the search to ROVUZOZIVOZE_LIBRARY and the loader.
function(rovuzozivoze_python_wrapper output library)
  if(library STREQUAL "")
    set(ROVUZOZIVOZE_PYTHON_LIBRARY None)
  else()
    set(ROVUZOZIVOZE_PYTHON_LIBRARY "\"${library}\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/examples/python/rovuzozivoze.py.in ${output} @ONLY)
endfunction()
