// SPDX-License-Identifier: MIT
// The command line and the working directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace platform {

// The arguments after the program's name: on POSIX the bytes as given; on
// Windows read from the wide command line, where every Unicode character
// arrives, and carried as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The switch character of the platform's own tools, which spell --help /?:
// "/" on Windows; none (empty) on POSIX, where a path begins with it.
extern const std::string_view native_switch_prefix;

// Whether `path`, an argument as command_line_arguments gives it, names a
// folder; or something there that is no folder (a file, a device).
bool is_folder(const std::string& path);
bool is_file(const std::string& path);

// Makes the folder `path`, an argument as command_line_arguments gives it,
// the working directory; the error if it cannot be entered.
Status change_directory(const std::string& path);

// The working directory, as change_directory takes it back; the error if
// the system cannot name it.
Result<std::string> working_directory();

// An argument, or a path the system gave back, as a message shows it among
// CP932 bytes: converted from the locale's character set on POSIX (as
// given in a CP932 locale, or where they are no text of it), from UTF-8 on
// Windows, with '?' for each character CP932 lacks. Only for display: what
// is opened is always the argument or the path itself.
std::string argument_in_cp932(const std::string& argument);

}  // namespace platform
