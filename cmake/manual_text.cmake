# SPDX-License-Identifier: MIT
# Run with cmake -P at build time: formats the manual page PAGE with GROFF as
# plain text (no overstrike, no bold, no underline, no escape sequences) and
# writes it to OUTPUT as Notepad shows it: UTF-8 with a byte order mark, CR
# LF line ends.
execute_process(COMMAND ${GROFF} -Kutf8 -man -Tutf8 -P-c -P-b -P-u ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff ${PAGE}: ${result} ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${text}")
