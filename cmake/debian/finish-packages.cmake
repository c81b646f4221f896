# SPDX-License-Identifier: MIT
# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS), to
# finish them as Debian's own tools would:
#   - CPack gives every package with a shared object in /usr/lib a postinst
#     and a postrm that call ldconfig; Debian's packages leave that to
#     libc-bin's ldconfig trigger, which ours activate (cmake/debian/triggers).
#     Both scripts are taken out; one that does more than CPack's ldconfig
#     call stops the build.
#   - CPack's debug-symbols packages (.ddeb) list their files in md5sums by
#     their path on the build machine, and carry no documentation: their
#     md5sums is written anew, their .debug files are plain data (0644), and
#     /usr/share/doc/PACKAGE-dbgsym links to the documentation of PACKAGE,
#     on which each depends with its exact version (as dh_strip does).
# Each package so changed is rebuilt with dpkg-deb.
find_program(DPKG_DEB dpkg-deb REQUIRED)
set(cpack_ldconfig_script "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n*$")

# drop_ldconfig_scripts(TREE CHANGED): CHANGED is TRUE when a script went.
function(drop_ldconfig_scripts tree changed)
  set(dropped FALSE)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "${cpack_ldconfig_script}")
        message(FATAL_ERROR "${tree}: its ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
      set(dropped TRUE)
    endif()
  endforeach()
  set(${changed} ${dropped} PARENT_SCOPE)
endfunction()

# finish_debug_package(TREE PACKAGE): PACKAGE is the one the symbols are of.
function(finish_debug_package tree package)
  file(GLOB_RECURSE debug_files RELATIVE ${tree} ${tree}/usr/lib/debug/*)
  list(SORT debug_files)
  set(sums "")
  foreach(file IN LISTS debug_files)
    file(CHMOD ${tree}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${tree}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
endfunction()

file(GLOB debug_packages ${CPACK_TOPLEVEL_DIRECTORY}/*.ddeb)
set(packages ${CPACK_PACKAGE_FILES} ${debug_packages})
list(REMOVE_DUPLICATES packages)
foreach(deb IN LISTS packages)
  if(NOT deb MATCHES "\\.d?deb$")
    continue()
  endif()
  get_filename_component(name ${deb} NAME)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/unpacked-${name})
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(deb MATCHES "\\.ddeb$")
    execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "-dbgsym$" "" package ${package})
    finish_debug_package(${tree} ${package})
    set(changed TRUE)
  else()
    drop_ldconfig_scripts(${tree} changed)
  endif()
  if(changed)
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
