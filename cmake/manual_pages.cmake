# SPDX-License-Identifier: MIT
# The documents made at build time by src/manual_page.cpp, which runs on the
# build machine, from their templates and the tables (src/messages.def,
# src/options.def, src/documents.def): the manual pages, man/qxtidy.1 and
# man/ja/qxtidy.1 in the build folder; the same pages for Windows, whose
# users read them as text (man-windows/); and the README.txt of the Windows
# zip and of the NAS tarballs (README-windows.txt, README-nas.txt).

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
                             src/documents.def
                     COMMENT "Building the manual page writer for the build machine" VERBATIM)
else()
  add_executable(qxtidy_manual_page src/manual_page.cpp src/usage_text.cpp)
  qxtidy_compile_settings(qxtidy_manual_page)
  set(QXTIDY_MANUAL_PAGE qxtidy_manual_page)
endif()

set(QXTIDY_DOCUMENT_TABLES src/messages.def src/options.def src/documents.def)

# The page of `language` ("" for English, "ja/") for `platform` (posix or
# windows) in `folder` of the build folder, written in `writer`'s language;
# the template first takes the version of project().
function(qxtidy_manual_page language writer platform folder)
  set(template ${PROJECT_BINARY_DIR}/${folder}/${language}qxtidy.1.in)
  set(page ${PROJECT_BINARY_DIR}/${folder}/${language}qxtidy.1)
  configure_file(docs/man/${language}qxtidy.1.in ${template} @ONLY)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${QXTIDY_MANUAL_PAGE} ${writer} ${platform} ${template} ${page}
                     DEPENDS ${QXTIDY_MANUAL_PAGE} ${template} ${QXTIDY_DOCUMENT_TABLES}
                     VERBATIM)
endfunction()

# The plain text docs/`name`.txt.in for `platform`, as `name`.txt in the
# build folder, with LF line ends.
function(qxtidy_plain_document name platform)
  set(template ${PROJECT_BINARY_DIR}/${name}.txt.in)
  configure_file(docs/${name}.txt.in ${template} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.txt
                     COMMAND ${QXTIDY_MANUAL_PAGE} text ${platform} ${template}
                             ${PROJECT_BINARY_DIR}/${name}.txt
                     DEPENDS ${QXTIDY_MANUAL_PAGE} ${template} ${QXTIDY_DOCUMENT_TABLES}
                     VERBATIM)
endfunction()

qxtidy_manual_page("" english posix man)
qxtidy_manual_page(ja/ japanese posix man)
qxtidy_manual_page("" english windows man-windows)
qxtidy_manual_page(ja/ japanese windows man-windows)
qxtidy_plain_document(README-windows windows)
qxtidy_plain_document(README-nas posix)
# The one target that makes the documents; what reads them depends on it.
add_custom_target(manual_pages ALL DEPENDS ${PROJECT_BINARY_DIR}/man/qxtidy.1
                                           ${PROJECT_BINARY_DIR}/man/ja/qxtidy.1
                                           ${PROJECT_BINARY_DIR}/man-windows/qxtidy.1
                                           ${PROJECT_BINARY_DIR}/man-windows/ja/qxtidy.1
                                           ${PROJECT_BINARY_DIR}/README-windows.txt
                                           ${PROJECT_BINARY_DIR}/README-nas.txt)
