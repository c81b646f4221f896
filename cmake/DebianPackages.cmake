# SPDX-License-Identifier: MIT
# Debian packages, one per install component, laid out as Debian expects
# when the build is configured with -DCMAKE_INSTALL_PREFIX=/usr (the library
# then goes to the multiarch directory, e.g. /usr/lib/x86_64-linux-gnu):
#   cmake -S . -B build-deb -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo ...
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# The binaries are stripped; their debug information goes to a PACKAGE-dbgsym
# package each (a .ddeb, as Debian's archive names them), so the build must
# carry it (-g: RelWithDebInfo, or dpkg-buildflags' CFLAGS).
set(ROVUZOZIVOZE_MAINTAINER "The rovuzozivoze developers <rovuzozivoze-maintainers@lists.rovuzozivoze.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(ROVUZOZIVOZE_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages")
set(ROVUZOZIVOZE_DEB_VERSION ${PROJECT_VERSION}-${ROVUZOZIVOZE_DEB_REVISION})

set(deb_runtime librovuzozivoze${PROJECT_VERSION_MAJOR})
# The second interface's SONAME is librovuzozivoze-ext.so.1.
set(deb_ext librovuzozivoze-ext1)
set(deb_packages runtime:${deb_runtime} dev:librovuzozivoze-dev tools:rovuzozivoze-tools python:python3-rovuzozivoze
                 ext:${deb_ext})

# The changelog entry's date: the release's time (string(TIMESTAMP) reads it
# from SOURCE_DATE_EPOCH), whatever the builder's own SOURCE_DATE_EPOCH.
set(builder_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${ROVUZOZIVOZE_RELEASE_EPOCH})
string(TIMESTAMP ROVUZOZIVOZE_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${builder_epoch}")
if(builder_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# Each package's /usr/share/doc/PACKAGE: the licence as a machine-readable
# copyright file, and a Debian changelog. Only packages carry them.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
# The tools' package also ships the Wireshark plugin, a work combined with
# the GPL's libwireshark: its copyright file says so.
set(tools_copyright ${PROJECT_BINARY_DIR}/debian/copyright)
if(TARGET rovuzozivoze-wireshark)
  file(READ ${PROJECT_BINARY_DIR}/debian/copyright common_copyright)
  file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/copyright-wireshark plugin_copyright)
  set(tools_copyright ${PROJECT_BINARY_DIR}/debian/rovuzozivoze-tools/copyright)
  file(WRITE ${tools_copyright} "${common_copyright}${plugin_copyright}")
endif()
foreach(entry IN LISTS deb_packages)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian
                 @ONLY)
  execute_process(COMMAND ${ROVUZOZIVOZE_GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian
                  COMMAND_ERROR_IS_FATAL ANY)
  set(copyright ${PROJECT_BINARY_DIR}/debian/copyright)
  if(component STREQUAL "tools")
    set(copyright ${tools_copyright})
  endif()
  install(FILES ${copyright} ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()

# The installed binaries carry no .comment section (the compilers' version
# strings, which nothing reads), as Debian's own.
if(NOT WIN32)
  set(installed_binaries rovuzozivoze:runtime:${CMAKE_INSTALL_LIBDIR} rovuzozivoze-ext:ext:${CMAKE_INSTALL_LIBDIR})
  foreach(tool rovuzozivoze-cli rovuzozivoze-server)
    if(TARGET ${tool})
      list(APPEND installed_binaries ${tool}:tools:${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
  if(TARGET rovuzozivoze-wireshark)
    list(APPEND installed_binaries rovuzozivoze-wireshark:tools:${ROVUZOZIVOZE_WIRESHARK_EPAN_DIR})
  endif()
  foreach(entry IN LISTS installed_binaries)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 component)
    list(GET entry 2 destination)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\" COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME rovuzozivoze)
set(CPACK_PACKAGE_VENDOR "The rovuzozivoze developers")
set(CPACK_PACKAGE_CONTACT "${ROVUZOZIVOZE_MAINTAINER}")
# Each package's description below starts with its own summary line. CPack
# would put the project's summary in front of it unless the summary is its
# default (which it then leaves out).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# CPack strips the binaries itself while it moves their debug information out.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools python ext)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROVUZOZIVOZE_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The client links a library being packaged: dpkg-shlibdeps finds it in the
# build tree; the dependency on its package is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/rovuzozivoze)
set(exact "(= ${ROVUZOZIVOZE_DEB_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the two library packages hold shared objects
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Each library package's symbols file: the version that brought each symbol
# (cmake/debian/PACKAGE.symbols, checked against dpkg-gensymbols by
# scripts/check-debian-packages). The file in the package must be named symbols.
foreach(package ${deb_runtime} ${deb_ext})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${package}.symbols ${PROJECT_BINARY_DIR}/debian/${package}/symbols
                 COPYONLY)
endforeach()
# The time of every entry of the packages: the builder's SOURCE_DATE_EPOCH,
# or else the release's (cmake/debian/package-time.cmake, read by cpack).
set(CPACK_ROVUZOZIVOZE_RELEASE_EPOCH ${ROVUZOZIVOZE_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/package-time.cmake)
# The loader's cache is refreshed by the ldconfig trigger (cmake/debian/triggers);
# CPack's own postinst and postrm calling ldconfig are taken out of the packages,
# and its debug-symbols packages finished (cmake/debian/finish-packages.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/finish-packages.cmake)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/${deb_runtime}/symbols)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "client library for the remote simulation service
librovuzozivoze sends single requests to a remote simulation service over
TCP and returns the service's 32-bit answer or a failure code. Each call is
one blocking round trip on the caller's thread.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${deb_runtime} ${exact}, ${deb_ext} ${exact}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "client library for the remote simulation service (development files)
librovuzozivoze sends single requests to a remote simulation service over
TCP and returns the service's 32-bit answer or a failure code.

This package holds the C headers of both interfaces (rovuzozivoze.h and
rovuzozivoze_ext.h), the CMake package, the pkg-config files and the
section 3 manual pages.")

set(CPACK_DEBIAN_EXT_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_EXT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/${deb_ext}/symbols)
set(CPACK_DEBIAN_EXT_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_EXT_DESCRIPTION "client library for the remote simulation service (second interface)
librovuzozivoze-ext sends the same requests as librovuzozivoze, for new code:
every failure comes with a status, the step where it ended, the system's
error number and a readable message; the caller sets the time limits, may
cancel a call from another thread, and IPv6 addresses are tried too.

This package holds the shared library.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
if(TARGET rovuzozivoze-wireshark)
  set(tools_plugin_description "

The package also holds a Wireshark plugin that decodes the service's frames.")
endif()
# The client links the second interface's library only; the stand-in
# service links neither.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${deb_ext} ${exact}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "command-line client and stand-in service for librovuzozivoze
rovuzozivoze-cli sends remote requests and test-sends through
librovuzozivoze-ext, with time limits, cancellation and IPv6, prints the
classic functions' result for each and why a request failed, and diagnoses a
failing request step by step; rovuzozivoze-server is a
stand-in for the simulation service, with faults on purpose for testing
host applications.${tools_plugin_description}")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, ${deb_runtime} (>= ${ROVUZOZIVOZE_DEB_VERSION}), ${deb_ext} (>= ${ROVUZOZIVOZE_DEB_VERSION})")
# rovuzozivoze.testing runs the packaged stand-in service; the rest needs none.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "rovuzozivoze-tools (>= ${ROVUZOZIVOZE_DEB_VERSION})")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python wrapper of librovuzozivoze
A ctypes wrapper over librovuzozivoze: remote requests and test-sends from
Python, with texts as bytes or str and the failure codes as an enum; and,
over librovuzozivoze-ext, a Client with time limits, cancellation (asyncio
too) and an exception for each kind of failure. rovuzozivoze.testing runs
the stand-in service of rovuzozivoze-tools on a free port for a host
application's own tests and reads back what it was sent.")

include(CPack)
