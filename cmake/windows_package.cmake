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

# A Windows user has no man.
include(${CMAKE_CURRENT_LIST_DIR}/manual_texts.cmake)

install(TARGETS qxtidy RUNTIME DESTINATION .)
# The manual and the README written for Windows: no locale, no man.
qxtidy_manual_text(ja/ man-windows qxtidy-ja.txt ON)
qxtidy_manual_text("" man-windows qxtidy-en.txt ON)
qxtidy_notepad_text(README-windows.txt README.txt)
install(FILES ${PROJECT_BINARY_DIR}/qxtidy-ja.txt ${PROJECT_BINARY_DIR}/qxtidy-en.txt
              ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
qxtidy_windows_text(LICENSE LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
include(CPack)
