# SPDX-License-Identifier: MIT
# The Python wrapper, the package rovuzozivoze made from
# examples/python/rovuzozivoze/: __init__.py (the wrapper, with the project's
# version in __version__) and testing.py (the stand-in service for a host
# application's tests).
#
# rovuzozivoze_python_wrapper(DIR LIBRARY EXT_LIBRARY SERVER): writes the
# package into DIR/rovuzozivoze/. LIBRARY and EXT_LIBRARY are where the
# installed package finds the classic library and librovuzozivoze-ext
# installed with it, SERVER where it finds the installed rovuzozivoze-server
# (paths relative to the package's folder, or absolute); "" for a package
# that leaves the search to ROVUZOZIVOZE_LIBRARY / ROVUZOZIVOZE_EXT_LIBRARY /
# ROVUZOZIVOZE_SERVER, the loader and PATH.
function(rovuzozivoze_python_wrapper dir library ext_library server)
  foreach(kind LIBRARY EXT_LIBRARY SERVER)
    if(kind STREQUAL "LIBRARY")
      set(path "${library}")
    elseif(kind STREQUAL "EXT_LIBRARY")
      set(path "${ext_library}")
    else()
      set(path "${server}")
    endif()
    if(path STREQUAL "")
      set(ROVUZOZIVOZE_PYTHON_${kind} None)
    else()
      set(ROVUZOZIVOZE_PYTHON_${kind} "\"${path}\"")
    endif()
  endforeach()
  foreach(file __init__.py testing.py)
    configure_file(${PROJECT_SOURCE_DIR}/examples/python/rovuzozivoze/${file}.in ${dir}/rovuzozivoze/${file} @ONLY)
  endforeach()
  # A module of that name left there by an older build would stand beside the package.
  file(REMOVE ${dir}/rovuzozivoze.py)
endfunction()
