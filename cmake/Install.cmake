# SPDX-License-Identifier: MIT
# Installation: the library with its header, a CMake package, a pkg-config
# file, the man pages, the tools, the Python wrapper, and Debian packages
# through CPack. Each file belongs to one component, and each component is
# one Debian package:
#   runtime  librovuzozivoze1      the shared object (SONAME librovuzozivoze.so.1)
#   dev      librovuzozivoze-dev   header, .so link, CMake and pkg-config files, section 3 pages
#   tools    rovuzozivoze-tools    the client, the stand-in service, their pages
#   python   python3-rovuzozivoze  rovuzozivoze.py
#   ext      librovuzozivoze-ext1  the second interface's shared object (cmake/InstallExt.cmake)
include(CMakePackageConfigHelpers)

set(ROVUZOZIVOZE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rovuzozivoze)
# Installed into the system's own prefix (a distribution package): the
# library is in the loader's default path, so the tools need no RPATH.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(system_prefix TRUE)
else()
  set(system_prefix FALSE)
endif()

install(TARGETS rovuzozivoze EXPORT rovuzozivozeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/rovuzozivoze.h ${ROVUZOZIVOZE_GENERATED_INCLUDE_DIR}/rovuzozivoze_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT rovuzozivozeTargets NAMESPACE rovuzozivoze:: DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rovuzozivozeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rovuzozivozeConfig.cmake
                              INSTALL_DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rovuzozivozeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rovuzozivozeConfig.cmake ${PROJECT_BINARY_DIR}/rovuzozivozeConfigVersion.cmake
        DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR} COMPONENT dev)

# pkg-config paths relative to the .pc file itself, so that the tree
# installed with --prefix (or moved) stays right.
file(RELATIVE_PATH PKG_PREFIX_FROM_PC /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PKG_PREFIX_FROM_PC "${PKG_PREFIX_FROM_PC}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/rovuzozivoze.pc.in ${PROJECT_BINARY_DIR}/rovuzozivoze.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rovuzozivoze.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Man pages are installed compressed, as man expects them and Debian asks.
find_program(ROVUZOZIVOZE_GZIP gzip REQUIRED)
function(rovuzozivoze_install_man page section component)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.${section}.gz)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.${section})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  execute_process(COMMAND ${ROVUZOZIVOZE_GZIP} -9nc ${source} OUTPUT_FILE ${compressed} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
foreach(page rovuzozivoze ZEPSimRemoteReq ZEPMultsTestSendWin)
  rovuzozivoze_install_man(${page} 3 dev)
endforeach()

foreach(tool rovuzozivoze-cli rovuzozivoze-server)
  if(TARGET ${tool})
    if(NOT system_prefix)
      # Relative RPATH: the installed tools find the installed library wherever the tree is.
      file(RELATIVE_PATH lib_from_bin /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    rovuzozivoze_install_man(${tool} 1 tools)
  endif()
endforeach()

# The Python wrapper goes where the system's python3 looks: Debian's
# dist-packages for /usr, else the lib/pythonX.Y directory the interpreter
# uses for a prefix (dist-packages on Debian, site-packages elsewhere).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(system_prefix AND EXISTS /usr/lib/python3/dist-packages)
  set(python_dir_default lib/python3/dist-packages)
elseif(Python3_Interpreter_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_path('purelib'))"
                  OUTPUT_VARIABLE python_purelib OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(python_packages ${python_purelib} NAME)
  set(python_dir_default lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/${python_packages})
else()
  set(python_dir_default lib/python3/site-packages)
endif()
set(ROVUZOZIVOZE_INSTALL_PYTHONDIR ${python_dir_default} CACHE STRING
    "Where rovuzozivoze.py is installed, relative to the prefix")
# The installed wrapper knows where the library is relative to itself.
file(RELATIVE_PATH library_from_python /${ROVUZOZIVOZE_INSTALL_PYTHONDIR}
     /${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}rovuzozivoze${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
file(READ ${PROJECT_SOURCE_DIR}/examples/python/rovuzozivoze.py python_wrapper)
string(REPLACE "_INSTALLED_LIBRARY: Optional[str] = None" "_INSTALLED_LIBRARY: Optional[str] = \"${library_from_python}\""
       python_wrapper "${python_wrapper}")
file(WRITE ${PROJECT_BINARY_DIR}/python/rovuzozivoze.py "${python_wrapper}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/python/rovuzozivoze.py)
install(FILES ${PROJECT_BINARY_DIR}/python/rovuzozivoze.py DESTINATION ${ROVUZOZIVOZE_INSTALL_PYTHONDIR}
        COMPONENT python)

if(NOT system_prefix)  # a distribution's package carries the licence in its own copyright file
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# The Wireshark dissector goes with the tools, into Wireshark's global Lua
# plugin folder: on Debian lib/<multiarch>/wireshark/plugins under /usr.
if(TARGET rovuzozivoze-server)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(wireshark_plugin_default lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
  else()
    set(wireshark_plugin_default ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins)
  endif()
  set(ROVUZOZIVOZE_WIRESHARK_PLUGIN_DIR ${wireshark_plugin_default} CACHE STRING
      "Where the Wireshark dissector is installed, relative to the prefix")
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/rovuzozivoze.lua
          DESTINATION ${ROVUZOZIVOZE_WIRESHARK_PLUGIN_DIR} COMPONENT tools)
endif()

# The second interface, librovuzozivoze-ext.
include(cmake/InstallExt.cmake)

include(cmake/DebianPackages.cmake)
