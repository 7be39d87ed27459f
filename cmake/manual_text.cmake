# SPDX-License-Identifier: MIT
# Run with cmake -P at build time: formats the manual page PAGE with GROFF as
# plain text (no overstrike, no bold, no underline, no escape sequences),
# Japanese filled by groff's own rules for it (-mja: a line may break between
# any two characters, but not before 、 or 。 nor after 「), and
# writes it to OUTPUT in UTF-8: with NOTEPAD, as Notepad shows it, with a
# byte order mark and CR LF line ends; otherwise with LF alone, as a Linux
# system reads it (less, cat, a NAS's text viewer). Given TEXT instead of
# PAGE, writes that plain text so.
if(DEFINED TEXT)
  file(READ ${TEXT} text)
else()
  execute_process(COMMAND ${GROFF} -Kutf8 -mja -man -Tutf8 -P-c -P-b -P-u ${PAGE}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff ${PAGE}: ${result} ${errors}")
  endif()
endif()
if(NOTEPAD)
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 byte_order_mark)
  set(text "${byte_order_mark}${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
