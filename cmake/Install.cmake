# Installation: the library with its header, a CMake package, a pkg-config
# file, the tools with their man pages, and a Debian package through CPack.
include(CMakePackageConfigHelpers)

set(ROVUZOZIVOZE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rovuzozivoze)

install(TARGETS rovuzozivoze EXPORT rovuzozivozeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rovuzozivoze.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT rovuzozivozeTargets NAMESPACE rovuzozivoze:: DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rovuzozivozeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/rovuzozivozeConfig.cmake
                              INSTALL_DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rovuzozivozeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rovuzozivozeConfig.cmake ${PROJECT_BINARY_DIR}/rovuzozivozeConfigVersion.cmake
        DESTINATION ${ROVUZOZIVOZE_CMAKE_DIR})

# pkg-config paths relative to the .pc file itself, so that the tree
# installed with --prefix (or moved) stays right.
file(RELATIVE_PATH PKG_PREFIX_FROM_PC /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PKG_PREFIX_FROM_PC "${PKG_PREFIX_FROM_PC}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/rovuzozivoze.pc.in ${PROJECT_BINARY_DIR}/rovuzozivoze.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rovuzozivoze.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(tool rovuzozivoze-cli rovuzozivoze-server)
  if(TARGET ${tool})
    # Relative RPATH: the installed tools find the installed library wherever the tree is.
    file(RELATIVE_PATH lib_from_bin /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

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

set(CPACK_PACKAGE_NAME rovuzozivoze)
set(CPACK_PACKAGE_VENDOR "rovuzozivoze developers")
set(CPACK_PACKAGE_CONTACT "rovuzozivoze developers <rovuzozivoze@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
