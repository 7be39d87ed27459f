# SPDX-License-Identifier: MIT
# Writes the CP932 <-> Unicode table the POSIX build compiles in, made from
# this machine's own iconv, so that the program needs no iconv module where it
# runs. Run as a script: cmake -DICONV=<iconv program> -DOUTPUT=<file> -P ...
#
# iconv -c skips what it cannot convert, so every code goes on a line of its
# own and the lines are read back in UTF-32BE, one unit per character. A lead
# byte whose pair iconv refuses is skipped alone and its trail byte converted
# by itself; a line that gives only the trail byte's own character is
# therefore no character. The pairs taken as characters are converted once
# more without -c, which fails the build if any of them is not one.
cmake_minimum_required(VERSION 3.25)

set(work "${OUTPUT}.work")
file(MAKE_DIRECTORY "${work}")

# The bytes are written by printf from octal escapes, since a CMake string
# cannot hold a NUL.
foreach(byte RANGE 0 255)
  math(EXPR high "${byte} / 64")
  math(EXPR middle "${byte} / 8 % 8")
  math(EXPR low "${byte} % 8")
  set(byte_${byte} "\\${high}${middle}${low}")
endforeach()

# The output of iconv, in hex, for the bytes `input` (octal escapes)
# converted from `from` to `to`; `options` is -c or empty.
function(convert from to input options result)
  execute_process(COMMAND printf "${input}" OUTPUT_FILE "${work}/in" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "printf cannot write the input for iconv")
  endif()
  execute_process(COMMAND "${ICONV}" ${options} -f ${from} -t ${to}
                  INPUT_FILE "${work}/in" OUTPUT_FILE "${work}/out"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ICONV} -f ${from} -t ${to} failed: ${errors}")
  endif()
  file(READ "${work}/out" hex HEX)
  set(${result} "${hex}" PARENT_SCOPE)
endfunction()

# Splits UTF-32BE hex into lines, each a list of units joined by "-"; the
# units after the last newline are the last line.
function(units_by_line hex result)
  string(REGEX MATCHALL "........" units "${hex}")
  set(lines "")
  set(line "")
  foreach(unit IN LISTS units)
    if(unit STREQUAL "0000000a")
      list(APPEND lines "x${line}")
      set(line "")
    elseif(line STREQUAL "")
      set(line "${unit}")
    else()
      string(APPEND line "-${unit}")
    endif()
  endforeach()
  list(APPEND lines "x${line}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

function(hex_byte value result)
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  if(length EQUAL 1)
    set(digits "0${digits}")
  endif()
  set(${result} "${digits}" PARENT_SCOPE)
endfunction()

set(newline "${byte_10}")

# Single bytes: every byte but LF on its line; LF by itself.
set(input "")
foreach(byte RANGE 0 255)
  if(NOT byte EQUAL 10)
    string(APPEND input "${byte_${byte}}${newline}")
  endif()
endforeach()
convert(CP932 UTF-32BE "${input}" -c hex)
units_by_line("${hex}" lines)
list(POP_BACK lines)  # The empty line after the last newline.
list(LENGTH lines count)
if(NOT count EQUAL 255)
  message(FATAL_ERROR "iconv gave ${count} lines for 255 single bytes")
endif()
convert(CP932 UTF-32BE "${newline}" -c lf)
list(INSERT lines 10 "x${lf}")
foreach(byte RANGE 0 255)
  list(GET lines ${byte} line)
  string(SUBSTRING "${line}" 1 -1 line)
  if(line MATCHES "-")
    message(FATAL_ERROR "iconv gave several characters for the byte ${byte}")
  endif()
  set(single_${byte} "${line}")
endforeach()

# Pairs: every lead byte with every trail byte.
set(leads "")
foreach(lead RANGE 129 252)
  if(lead LESS 160 OR lead GREATER 223)
    list(APPEND leads ${lead})
  endif()
endforeach()
set(double_rows "")
set(valid_input "")
set(valid_units "")
set(reverse "")
foreach(lead IN LISTS leads)
  set(input "")
  foreach(trail RANGE 64 252)
    string(APPEND input "${byte_${lead}}${byte_${trail}}${newline}")
  endforeach()
  convert(CP932 UTF-32BE "${input}" -c hex)
  units_by_line("${hex}" lines)
  hex_byte(${lead} lead_hex)
  set(row "")
  foreach(trail RANGE 64 252)
    list(POP_FRONT lines line)
    string(SUBSTRING "${line}" 1 -1 line)
    if(line MATCHES "-")
      message(FATAL_ERROR "iconv gave several characters for the pair ${lead} ${trail}")
    endif()
    if(line STREQUAL "" OR line STREQUAL "${single_${trail}}")
      string(APPEND row " NONE,")
    else()
      string(APPEND row " 0x${line},")
      string(APPEND valid_input "${byte_${lead}}${byte_${trail}}")
      string(APPEND valid_units "${line}")
      hex_byte(${trail} trail_hex)
      list(APPEND reverse "${line}:${lead_hex}${trail_hex}")
    endif()
  endforeach()
  if(NOT lines STREQUAL "x")
    message(FATAL_ERROR "iconv gave more lines than pairs for the lead byte ${lead}")
  endif()
  string(APPEND double_rows "    {${row}},\n")
  # Checked row by row, since an argument has a limit in length.
  convert(CP932 UTF-32BE "${valid_input}" "" hex)
  if(NOT hex STREQUAL valid_units)
    message(FATAL_ERROR "iconv does not convert the pairs of the lead byte ${lead} as the table does")
  endif()
  set(valid_input "")
  set(valid_units "")
endforeach()

set(single_row "")
foreach(byte RANGE 0 255)
  if(single_${byte} STREQUAL "")
    string(APPEND single_row " NONE,")
  else()
    string(APPEND single_row " 0x${single_${byte}},")
    hex_byte(${byte} byte_hex)
    list(APPEND reverse "${single_${byte}}:${byte_hex}")
  endif()
endforeach()

# Unicode to CP932: where several codes give one character, the one iconv
# gives back for it.
list(SORT reverse)
set(previous "")
set(shared "")
foreach(entry IN LISTS reverse)
  string(SUBSTRING "${entry}" 0 8 unit)
  if(unit STREQUAL previous)
    list(APPEND shared ${unit})
  endif()
  set(previous "${unit}")
endforeach()
list(REMOVE_DUPLICATES shared)
set(input "")
foreach(unit IN LISTS shared)
  string(REGEX MATCHALL ".." unit_bytes "${unit}")
  foreach(unit_byte IN LISTS unit_bytes)
    math(EXPR value "0x${unit_byte}")
    string(APPEND input "${byte_${value}}")
  endforeach()
  string(APPEND input "${byte_0}${byte_0}${byte_0}${newline}")
endforeach()
if(shared)
  convert(UTF-32BE CP932 "${input}" "" answer)
  # Every character shared by several codes is a pair, followed by LF.
  string(REGEX MATCHALL "......" codes "${answer}")
  foreach(unit IN LISTS shared)
    list(POP_FRONT codes code)
    if(NOT code MATCHES "^(....)0a$")
      message(FATAL_ERROR "iconv gives no pair back for U+${unit}")
    endif()
    set(chosen_${unit} "${CMAKE_MATCH_1}")
  endforeach()
endif()

set(reverse_rows "")
set(previous "")
foreach(entry IN LISTS reverse)
  string(SUBSTRING "${entry}" 0 8 unit)
  string(SUBSTRING "${entry}" 9 -1 code)
  if(unit STREQUAL previous)
    continue()
  endif()
  set(previous "${unit}")
  if(DEFINED chosen_${unit})
    set(code "${chosen_${unit}}")
  endif()
  string(APPEND reverse_rows "    {0x${unit}, 0x${code}},\n")
endforeach()

file(WRITE "${OUTPUT}.new" "// Made by cmake/cp932_table.cmake from ${ICONV}; not to be edited.
// CP932 byte to Unicode; NONE where the byte alone is no character.
constexpr char32_t SINGLE_BYTE[256] = {${single_row}};
// Lead bytes 0x81-0x9F and 0xE0-0xFC, each with trail bytes 0x40-0xFC.
constexpr char32_t DOUBLE_BYTE[60][189] = {
${double_rows}};
// Unicode to CP932 in the order of the characters, as iconv converts them.
constexpr Cp932Code FROM_UNICODE[] = {
${reverse_rows}};
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${work}" "${OUTPUT}.new")
