# SPDX-License-Identifier: MIT
# The manual pages, man/qxtidy.1 and man/ja/qxtidy.1 in the build folder,
# made at build time from their templates in docs/man and the message table
# (src/messages.def) by src/manual_page.cpp, which runs on the build machine.

if(CMAKE_CROSSCOMPILING)
  # A cross compiler's programs do not run here: the build machine's own
  # compiler makes the writer, with the warnings of every qxtidy target.
  find_program(QXTIDY_HOST_CXX NAMES c++ g++ REQUIRED)
  set(QXTIDY_MANUAL_PAGE ${PROJECT_BINARY_DIR}/manual_page)
  add_custom_command(OUTPUT ${QXTIDY_MANUAL_PAGE}
                     COMMAND ${QXTIDY_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Wpedantic
                             $<$<BOOL:${QXTIDY_WERROR}>:-Werror>
                             -o ${QXTIDY_MANUAL_PAGE} ${PROJECT_SOURCE_DIR}/src/manual_page.cpp
                             ${PROJECT_SOURCE_DIR}/src/usage_text.cpp
                     DEPENDS src/manual_page.cpp src/usage_text.cpp src/messages.def src/options.def
                     COMMENT "Building the manual page writer for the build machine" VERBATIM)
else()
  add_executable(qxtidy_manual_page src/manual_page.cpp src/usage_text.cpp)
  qxtidy_compile_settings(qxtidy_manual_page)
  set(QXTIDY_MANUAL_PAGE qxtidy_manual_page)
endif()

# The page of `language` ("" for English, "ja/"), written in `writer`'s
# language; the template first takes the version of project().
function(qxtidy_manual_page language writer)
  set(template ${PROJECT_BINARY_DIR}/man/${language}qxtidy.1.in)
  set(page ${PROJECT_BINARY_DIR}/man/${language}qxtidy.1)
  configure_file(docs/man/${language}qxtidy.1.in ${template} @ONLY)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${QXTIDY_MANUAL_PAGE} ${writer} ${template} ${page}
                     DEPENDS ${QXTIDY_MANUAL_PAGE} ${template} src/messages.def src/options.def
                     VERBATIM)
endfunction()

qxtidy_manual_page("" english)
qxtidy_manual_page(ja/ japanese)
# The one target that makes the pages; what reads them depends on it.
add_custom_target(manual_pages ALL DEPENDS ${PROJECT_BINARY_DIR}/man/qxtidy.1
                                           ${PROJECT_BINARY_DIR}/man/ja/qxtidy.1)
