# SPDX-License-Identifier: MIT
# ROVUZOZIVOZE_PYTHON_WHEEL: a wheel of the Python package that carries both
# shared libraries, and the stand-in service when the tools are built, in
# rovuzozivoze/_libs, so that `pip install` of it alone works where nothing
# of rovuzozivoze is installed. Built with everything else (target
# python-wheel) into python-wheel/dist/ of the build tree, tagged for this
# platform (python/setup.py), by a python that has setuptools, wheel and
# build (Debian: python3-setuptools python3-wheel python3-build), offline.
option(ROVUZOZIVOZE_PYTHON_WHEEL "Build a Python wheel that carries the shared libraries (python-wheel/dist/)" OFF)
if(NOT ROVUZOZIVOZE_PYTHON_WHEEL)
  return()
endif()

set(ROVUZOZIVOZE_WHEEL_PYTHON "" CACHE FILEPATH "The python that builds the wheel; empty: look")
set(wheel_python ${ROVUZOZIVOZE_WHEEL_PYTHON})
if(NOT wheel_python)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import build, setuptools, wheel" RESULT_VARIABLE lacks
                    OUTPUT_QUIET ERROR_QUIET)
    if(lacks EQUAL 0)
      set(wheel_python ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT wheel_python)
  message(FATAL_ERROR "ROVUZOZIVOZE_PYTHON_WHEEL: no python with the modules build, setuptools and wheel "
                      "(Debian: apt-get install python3-build python3-setuptools python3-wheel); "
                      "ROVUZOZIVOZE_WHEEL_PYTHON names one")
endif()
message(STATUS "Python wheel with the libraries: python-wheel/dist/, built by ${wheel_python}")

# The package's files copied into a folder of the build tree, with the
# libraries under the names the package loads them by.
set(wheel_dir ${PROJECT_BINARY_DIR}/python-wheel)
set(stage ${wheel_dir}/source)
set(bundle ${stage}/rovuzozivoze/_libs)
set(copies "")
set(bundled "")
foreach(target rovuzozivoze rovuzozivoze-ext rovuzozivoze-server)
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR WIN32)
    set(name $<TARGET_FILE_NAME:${target}>)
  else()
    set(name $<TARGET_SONAME_FILE_NAME:${target}>)
  endif()
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${bundle}/${name})
  if(NOT WIN32)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -DFILE=${bundle}/${name} -P ${PROJECT_SOURCE_DIR}/cmake/RemoveRpath.cmake)
  endif()
  list(APPEND bundled ${target})
endforeach()
set(sources ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/setup.py
            ${PROJECT_SOURCE_DIR}/python/README.md)
add_custom_command(OUTPUT ${wheel_dir}/built
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${wheel_dir}/dist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
  COMMAND ${CMAKE_COMMAND} -E copy ${sources} ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${ROVUZOZIVOZE_PYTHON_MODULES} ${stage}/rovuzozivoze
  ${copies}
  COMMAND ${wheel_python} -m build --wheel --no-isolation --outdir ${wheel_dir}/dist ${stage}
  COMMAND ${CMAKE_COMMAND} -E touch ${wheel_dir}/built
  DEPENDS ${sources} ${ROVUZOZIVOZE_PYTHON_MODULES} ${bundled}
  COMMENT "Python wheel with the libraries (python-wheel/dist/)"
  VERBATIM)
add_custom_target(python-wheel ALL DEPENDS ${wheel_dir}/built)
