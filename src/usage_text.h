// SPDX-License-Identifier: MIT
// The parts of the usage made from the table of options (options.def), for
// the tool's --help and for the manual pages written at build time alike:
// both show the same lines.
#pragma once

#include <string>

// The usage's option lines, one for each option in the table's order, the
// help of each starting in one column; UTF-8, each line ending in LF.
std::string option_lines();

// The options the platform's switch character takes, as the usage names
// them: "/n、/undo、/all-gone、/?".
std::string native_spellings();
