# SPDX-License-Identifier: MIT
# qxtidy-<version>-win64.zip, made by `cpack -G ZIP`: qxtidy.exe, README.txt,
# the manual as qxtidy-ja.txt and qxtidy-en.txt, and LICENSE.txt.

# Puts a text into the zip as Notepad shows it correctly on every Windows
# the program supports: CR LF line ends and, for a text that is not ASCII,
# UTF-8 with a byte order mark, without which Notepad before Windows 10 1903
# reads it in the ANSI code page. The source stays an ordinary UTF-8 file
# with LF.
function(qxtidy_windows_text source destination)
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\n" "\r\n" text "${text}")
  set(byte_order_mark "")
  if(NOT text MATCHES "^[\t\r\n -~]*$")
    string(ASCII 239 187 191 byte_order_mark)
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/${destination} "${byte_order_mark}${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  install(FILES ${PROJECT_BINARY_DIR}/${destination} DESTINATION .)
endfunction()

# The manual page of `language` ("ja/" or "" for English) as the text file
# `destination`, made at build time, since a Windows user has no man.
find_program(QXTIDY_GROFF groff REQUIRED)
function(qxtidy_manual_text language destination)
  set(page ${PROJECT_BINARY_DIR}/man/${language}qxtidy.1)
  configure_file(docs/man/${language}qxtidy.1.in ${page} @ONLY)
  set(text ${PROJECT_BINARY_DIR}/${destination})
  set(script ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake)
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -DGROFF=${QXTIDY_GROFF} -DPAGE=${page}
                             -DOUTPUT=${text} -P ${script}
                     DEPENDS ${page} ${script} VERBATIM)
  string(REPLACE "." "_" target ${destination})
  add_custom_target(${target} ALL DEPENDS ${text})
  install(FILES ${text} DESTINATION .)
endfunction()

install(TARGETS qxtidy RUNTIME DESTINATION .)
qxtidy_manual_text(ja/ qxtidy-ja.txt)
qxtidy_manual_text("" qxtidy-en.txt)
qxtidy_windows_text(docs/README-windows.txt.in README.txt)
qxtidy_windows_text(LICENSE LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
include(CPack)
