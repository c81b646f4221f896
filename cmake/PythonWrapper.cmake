# SPDX-License-Identifier: MIT
# The Python package rovuzozivoze, python/rovuzozivoze/ as it is: the wrapper
# (__init__.py), the stand-in service for a host application's tests
# (testing.py) and its pytest fixtures (pytest_plugin.py).
#
# rovuzozivoze_python_paths(FILE LIBRARY EXT_LIBRARY SERVER): writes FILE,
# the _installed.json an install puts beside the package's modules: where
# the package finds the classic library, librovuzozivoze-ext and
# rovuzozivoze-server installed with it (paths relative to the package's
# folder, or absolute; SERVER "" when the tools are not built).
function(rovuzozivoze_python_paths file library ext_library server)
  set(json "{\n  \"library\": \"${library}\",\n  \"ext_library\": \"${ext_library}\"")
  if(NOT server STREQUAL "")
    string(APPEND json ",\n  \"server\": \"${server}\"")
  endif()
  file(CONFIGURE OUTPUT ${file} CONTENT "${json}\n}\n" @ONLY)
endfunction()

# The package's modules as installed (no byte code, nothing a build left).
set(ROVUZOZIVOZE_PYTHON_MODULES __init__.py _locate.py testing.py pytest_plugin.py py.typed)
list(TRANSFORM ROVUZOZIVOZE_PYTHON_MODULES PREPEND ${PROJECT_SOURCE_DIR}/python/rovuzozivoze/)
