# SPDX-License-Identifier: MIT
# ROVUZOZIVOZE_SANITIZE applies to everything this project builds, so the
# library, the tests and the tools share one runtime.
if(ROVUZOZIVOZE_SANITIZE)
  add_compile_options(-fsanitize=${ROVUZOZIVOZE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ROVUZOZIVOZE_SANITIZE})
endif()
