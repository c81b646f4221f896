# SPDX-License-Identifier: MIT
# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE): the
# time CPack and dpkg-deb give every entry is the builder's SOURCE_DATE_EPOCH,
# or else the release's, never the time of the build.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ROVUZOZIVOZE_RELEASE_EPOCH})
endif()
