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
#   - The folders CPack and the install make take the builder's umask
#     (0775 under umask 002): every folder becomes 0755 and every file 0644,
#     or 0755 when it is executable, as Debian's own, whatever the umask.
# Each package is rebuilt with dpkg-deb.
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(CHMOD chmod REQUIRED)
set(cpack_ldconfig_script "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n*$")

# drop_ldconfig_scripts(TREE): takes CPack's ldconfig scripts out of TREE.
function(drop_ldconfig_scripts tree)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "${cpack_ldconfig_script}")
        message(FATAL_ERROR "${tree}: its ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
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
  else()
    drop_ldconfig_scripts(${tree})
  endif()
  # Symbolic links are left as they are (chmod -R does not follow them).
  execute_process(COMMAND ${CHMOD} -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
