# SPDX-License-Identifier: MIT
# Strict warnings for the project's own targets (not for what it consumes).
# Warnings stop the build only where this project is the top level: inside a
# consumer's tree (add_subdirectory) a newer compiler's new warning must not
# break the consumer's build.
option(ROVUZOZIVOZE_WERROR "Treat the project's warnings as errors" ${PROJECT_IS_TOP_LEVEL})

function(rovuzozivoze_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ROVUZOZIVOZE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ROVUZOZIVOZE_WERROR}>:-Werror>)
  endif()
endfunction()
