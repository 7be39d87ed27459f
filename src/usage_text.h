// SPDX-License-Identifier: MIT
// The parts of the usage made from the table of options (options.def), for
// the tool's --help and for the manual pages written at build time alike:
// both show the same lines.
#pragma once

#include <string>
#include <string_view>

// The usage's option lines, one for each option in the table's order, the
// help of each starting in one column; UTF-8, each line ending in LF. With
// `switch_prefix` (Windows' "/"), an option's spelling after it comes first
// in its line; without, the lines as a POSIX usage shows them.
std::string option_lines(std::string_view switch_prefix);

// The options the platform's switch character takes, as the usage names
// them: "/n、/undo、/all-gone、/?".
std::string native_spellings();
