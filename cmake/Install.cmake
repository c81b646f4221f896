# SPDX-License-Identifier: MIT
# Installation: the library with its header, a CMake package, a pkg-config
# file, the man pages, the tools and the Python wrapper. Each file belongs to
# one component, which debian/ packs:
#   runtime  librovuzozivoze1      the shared object (SONAME librovuzozivoze.so.1)
#   dev      librovuzozivoze-dev   header, .so link, CMake and pkg-config files, section 3 pages
#   tools    rovuzozivoze-tools    the client, the stand-in service, their pages and bash completion
#            (rovuzozivoze-wireshark: the Wireshark plugin)
#   python   the package rovuzozivoze (python/rovuzozivoze/ and _installed.json); the Debian
#            package python3-rovuzozivoze is built from python/ by pybuild instead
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
# installed with --prefix (or moved) stays right; a distribution's package
# says its system paths plainly (/usr/include, /usr/lib/<multiarch>).
if(system_prefix)
  set(PKG_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH PKG_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" PKG_PREFIX "\${pcfiledir}/${PKG_PREFIX}")
endif()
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
# A name that a page documents besides its own, installed as a relative
# symbolic link to that page, so that "man NAME" finds it (Debian prefers
# links to .so pages).
function(rovuzozivoze_install_man_link name page section component)
  set(link ${PROJECT_BINARY_DIR}/man/${name}.${section}.gz)
  file(CREATE_LINK ${page}.${section}.gz ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
rovuzozivoze_install_man_link(ZEPSimResultText ZEPSimRemoteReq 3 dev)
rovuzozivoze_install_man_link(ZEPMultsResultText ZEPMultsTestSendWin 3 dev)

foreach(tool rovuzozivoze-cli rovuzozivoze-server)
  if(TARGET ${tool})
    if(NOT system_prefix)
      # Relative RPATH: the installed tools find the installed library wherever the tree is.
      file(RELATIVE_PATH lib_from_bin /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    rovuzozivoze_install_man(${tool} 1 tools)
    # bash-completion loads a command's completion by its name: one file
    # serves both tools.
    install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/rovuzozivoze.bash
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${tool} COMPONENT tools)
  endif()
endforeach()

# The Python package, for the python3 that CMake found (the first on PATH, or
# Python3_EXECUTABLE), goes where that interpreter looks, as it says itself:
#  - the Debian packages (prefix /usr on Debian): lib/python3/dist-packages,
#    for the system's python3;
#  - else the first of its site directories under the prefix (site and
#    sysconfig), e.g. lib/python3.11/dist-packages of Debian's python3 under
#    /usr/local;
#  - else, for a system prefix (/usr, /usr/local) and an interpreter that
#    looks nowhere under it (pyenv's, a venv's), its own site directory;
#  - else lib/pythonX.Y/site-packages (or dist-packages) under the prefix,
#    which the interpreter reads once PYTHONPATH names it.
# The first two and the last stay relative, so `cmake --install --prefix`
# moves them; the third applies only to an install into the configured
# prefix, any other prefix gets the last.
find_package(Python3 COMPONENTS Interpreter QUIET)
set(ROVUZOZIVOZE_PYTHON_DIR "" CACHE STRING
    "Where the Python package rovuzozivoze/ is installed (relative to the prefix, or absolute); empty: ask the interpreter")
unset(ROVUZOZIVOZE_INSTALL_PYTHONDIR CACHE)  # older build trees cached a guess under this name
set(python_dir "")
set(python_dir_system "")
if(ROVUZOZIVOZE_PYTHON_DIR)
  set(python_dir ${ROVUZOZIVOZE_PYTHON_DIR})
elseif(system_prefix AND EXISTS /usr/lib/python3/dist-packages)
  set(python_dir lib/python3/dist-packages)
elseif(Python3_Interpreter_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c [[
import site, sysconfig
dirs = site.getsitepackages() if hasattr(site, "getsitepackages") else []
print(";".join(dirs + [sysconfig.get_path("purelib")]))
]] OUTPUT_VARIABLE python_site_dirs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_asked)
  if(NOT python_asked EQUAL 0)
    message(FATAL_ERROR "${Python3_EXECUTABLE} cannot say where it looks for modules; "
                        "set ROVUZOZIVOZE_PYTHON_DIR")
  endif()
  foreach(dir IN LISTS python_site_dirs)
    file(RELATIVE_PATH dir_in_prefix ${CMAKE_INSTALL_PREFIX} ${dir})
    # lib/... or lib64/... of this very prefix, not of one below it (/usr/local under /usr)
    if(dir_in_prefix MATCHES "^lib[^/]*/")
      set(python_dir ${dir_in_prefix})
      break()
    endif()
  endforeach()
  if(NOT python_dir)
    list(GET python_site_dirs -1 python_purelib)
    get_filename_component(python_packages ${python_purelib} NAME)
    set(python_dir lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/${python_packages})
    if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?$")
      set(python_dir_system ${python_purelib})
    endif()
  endif()
else()
  set(python_dir lib/python3/site-packages)
endif()
if(python_dir STREQUAL "lib/python3/dist-packages" AND system_prefix)
  set(python_for " for the system's python3 (Debian's layout)")
elseif(Python3_Interpreter_FOUND)
  set(python_for " for ${Python3_EXECUTABLE} (Python ${Python3_VERSION})")
endif()
# The installed package's _installed.json says where both libraries and the
# stand-in service are relative to its own folder (absolute when its folder
# is), under /usr too, so that a package unpacked into another root finds
# its own. Without the service built, it looks on PATH.
set(library_file ${CMAKE_SHARED_LIBRARY_PREFIX}rovuzozivoze${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
set(ext_library_file ${CMAKE_SHARED_LIBRARY_PREFIX}rovuzozivoze-ext${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
if(IS_ABSOLUTE ${python_dir})
  set(library_from_python ${CMAKE_INSTALL_FULL_LIBDIR}/${library_file})
  set(ext_library_from_python ${CMAKE_INSTALL_FULL_LIBDIR}/${ext_library_file})
else()
  file(RELATIVE_PATH library_from_python /${python_dir}/rovuzozivoze /${CMAKE_INSTALL_LIBDIR}/${library_file})
  file(RELATIVE_PATH ext_library_from_python /${python_dir}/rovuzozivoze /${CMAKE_INSTALL_LIBDIR}/${ext_library_file})
endif()
set(server_from_python "")
set(server_absolute "")
if(TARGET rovuzozivoze-server)
  set(server_absolute ${CMAKE_INSTALL_FULL_BINDIR}/rovuzozivoze-server${CMAKE_EXECUTABLE_SUFFIX})
  if(IS_ABSOLUTE ${python_dir})
    set(server_from_python ${server_absolute})
  else()
    file(RELATIVE_PATH server_from_python /${python_dir}/rovuzozivoze
         /${CMAKE_INSTALL_BINDIR}/rovuzozivoze-server${CMAKE_EXECUTABLE_SUFFIX})
  endif()
endif()
rovuzozivoze_python_paths(${PROJECT_BINARY_DIR}/python-install/_installed.json "${library_from_python}"
                          "${ext_library_from_python}" "${server_from_python}")
if(NOT python_dir_system)
  message(STATUS "Python wrapper${python_for}: ${python_dir}")
  install(FILES ${ROVUZOZIVOZE_PYTHON_MODULES} ${PROJECT_BINARY_DIR}/python-install/_installed.json
          DESTINATION ${python_dir}/rovuzozivoze COMPONENT python)
else()
  message(STATUS "Python wrapper${python_for}: ${python_dir_system} (into ${CMAKE_INSTALL_PREFIX}), "
                 "else ${python_dir} of the prefix")
  rovuzozivoze_python_paths(${PROJECT_BINARY_DIR}/python-system/_installed.json
                            "${CMAKE_INSTALL_FULL_LIBDIR}/${library_file}"
                            "${CMAKE_INSTALL_FULL_LIBDIR}/${ext_library_file}" "${server_absolute}")
  # Decided at install time: only the configured prefix is the system's.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
      set(paths \"${PROJECT_BINARY_DIR}/python-system/_installed.json\")
      set(destination \"${python_dir_system}/rovuzozivoze\")
    else()
      set(paths \"${PROJECT_BINARY_DIR}/python-install/_installed.json\")
      set(destination \"\${CMAKE_INSTALL_PREFIX}/${python_dir}/rovuzozivoze\")
    endif()
    file(INSTALL DESTINATION \"\${destination}\" TYPE FILE FILES ${ROVUZOZIVOZE_PYTHON_MODULES} \"\${paths}\")"
    COMPONENT python)
endif()

if(NOT system_prefix)  # a distribution's package carries the licence in its own copyright file
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# The Wireshark plugin goes with the tools, into the folder the machine's
# Wireshark loads plugins from, taken relative to Wireshark's own prefix (on
# Debian lib/<multiarch>/wireshark/plugins/<major>.<minor>/epan under /usr).
# Under any other prefix Wireshark does not look there: the install says so.
if(TARGET rovuzozivoze-wireshark)
  file(RELATIVE_PATH wireshark_plugin_default "${ROVUZOZIVOZE_WIRESHARK_PREFIX}"
       "${ROVUZOZIVOZE_WIRESHARK_SYSTEM_PLUGIN_DIR}/epan")
  # Named for the epan folder: a build tree configured for the earlier Lua
  # dissector keeps its folder in another variable, not this one.
  set(ROVUZOZIVOZE_WIRESHARK_EPAN_DIR ${wireshark_plugin_default} CACHE STRING
      "Where the Wireshark plugin is installed, relative to the prefix")
  install(TARGETS rovuzozivoze-wireshark LIBRARY DESTINATION ${ROVUZOZIVOZE_WIRESHARK_EPAN_DIR} COMPONENT tools)
  install(CODE "
    set(plugin \"\${CMAKE_INSTALL_PREFIX}/${ROVUZOZIVOZE_WIRESHARK_EPAN_DIR}/rovuzozivoze.so\")
    if(NOT plugin STREQUAL \"${ROVUZOZIVOZE_WIRESHARK_SYSTEM_PLUGIN_DIR}/epan/rovuzozivoze.so\" AND NOT DEFINED ENV{DESTDIR})
      get_filename_component(root \"\${plugin}\" DIRECTORY)
      get_filename_component(root \"\${root}/../..\" ABSOLUTE)
      message(\"-- The Wireshark plugin is in \${plugin}; Wireshark ${ROVUZOZIVOZE_WIRESHARK_RELEASE} loads plugins \"
              \"from ${ROVUZOZIVOZE_WIRESHARK_SYSTEM_PLUGIN_DIR}/epan and ~/.local/lib/wireshark/plugins/\"
              \"${ROVUZOZIVOZE_WIRESHARK_RELEASE}/epan: copy it there, or run Wireshark as yourself with \"
              \"WIRESHARK_PLUGIN_DIR=\${root}\")
    endif()" COMPONENT tools)
endif()

# The second interface, librovuzozivoze-ext.
include(cmake/InstallExt.cmake)
