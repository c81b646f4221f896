# SPDX-License-Identifier: MIT
# Installation of the second interface, included by Install.cmake:
#   ext  librovuzozivoze-ext1  the shared object (SONAME librovuzozivoze-ext.so.1)
#   dev  (shared with the classic library) rovuzozivoze_ext.h, the .so link,
#        rovuzozivoze-ext.pc, the target rovuzozivoze::ext in the same CMake
#        package, and the section 3 pages
install(TARGETS rovuzozivoze-ext EXPORT rovuzozivozeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ext NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ext
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/rovuzozivoze_ext.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

configure_file(${PROJECT_SOURCE_DIR}/cmake/rovuzozivoze-ext.pc.in ${PROJECT_BINARY_DIR}/rovuzozivoze-ext.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rovuzozivoze-ext.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# One page for the whole interface; each function's name is a symbolic link
# to it (as Debian prefers to .so pages), so that "man rvz_test_send" works.
rovuzozivoze_install_man(rovuzozivoze_ext 3 dev)
foreach(function rvz_options_init rvz_cancel_new rvz_cancel_trigger rvz_cancel_reset rvz_cancel_free
                 rvz_remote_request rvz_test_send rvz_status_name rvz_step_name rvz_version rvz_error_name rvz_service_port)
  set(link ${PROJECT_BINARY_DIR}/man/${function}.3.gz)
  file(CREATE_LINK rovuzozivoze_ext.3.gz ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
endforeach()
# The event-loop functions have a page of their own, linked the same way.
rovuzozivoze_install_man(rvz_multi 3 dev)
foreach(function rvz_multi_new rvz_multi_free rvz_multi_remote_request rvz_multi_test_send rvz_multi_fd
                 rvz_multi_timeout_ms rvz_multi_perform rvz_multi_wait rvz_multi_next rvz_multi_running
                 rvz_multi_cancel)
  rovuzozivoze_install_man_link(${function} rvz_multi 3 dev)
endforeach()
