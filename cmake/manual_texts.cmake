# SPDX-License-Identifier: MIT
# The manual pages as text files, for the packages whose users have no man:
# the Windows zip and the NAS tarballs.

# The manual page of `language` ("ja/" or "" for English) in `folder` (man,
# or man-windows for the pages written for Windows), as
# cmake/manual_pages.cmake makes it, as the text file `destination` in the
# build folder, made at build time; `notepad` ON for the form Notepad shows
# (cmake/manual_text.cmake).
find_program(QXTIDY_GROFF groff REQUIRED)
function(qxtidy_manual_text language folder destination notepad)
  set(page ${PROJECT_BINARY_DIR}/${folder}/${language}qxtidy.1)
  set(text ${PROJECT_BINARY_DIR}/${destination})
  set(script ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake)
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -DGROFF=${QXTIDY_GROFF} -DPAGE=${page}
                             -DOUTPUT=${text} -DNOTEPAD=${notepad} -P ${script}
                     DEPENDS ${page} ${script} VERBATIM)
  string(REPLACE "." "_" target ${destination})
  add_custom_target(${target} ALL DEPENDS ${text})
  add_dependencies(${target} manual_pages)
endfunction()

# A plain text the build made, `source` in the build folder, as the text
# file `destination` beside it in the form Notepad shows.
function(qxtidy_notepad_text source destination)
  set(text ${PROJECT_BINARY_DIR}/${destination})
  set(script ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake)
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -DTEXT=${PROJECT_BINARY_DIR}/${source}
                             -DOUTPUT=${text} -DNOTEPAD=ON -P ${script}
                     DEPENDS ${PROJECT_BINARY_DIR}/${source} ${script} VERBATIM)
  string(REPLACE "." "_" target ${destination})
  add_custom_target(${target} ALL DEPENDS ${text})
  add_dependencies(${target} manual_pages)
endfunction()
