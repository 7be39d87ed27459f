// SPDX-License-Identifier: MIT
// The options of the command line, read before anything is read or touched.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a command line asks for.
struct CommandLine {
    enum class Request { tidy, help, version };
    Request request = Request::tidy;
    // Checks and reports as a run does, but creates, removes and replaces
    // nothing.
    bool dry_run = false;
    // The folders to enter before the run, one after the other, as given.
    std::vector<std::string> directories;

    bool operator==(const CommandLine&) const = default;
};

// A command line that cannot be carried out; nothing is done.
struct UsageError {
    enum class Kind { unknown_option, missing_directory };
    Kind kind = Kind::unknown_option;
    // The option as it was given: "-x", "--bogus", "--help=x"; for a missing
    // folder, the option that lacks it.
    std::string option;

    bool operator==(const UsageError&) const = default;
};

// Reads the arguments after the program's name with the GNU conventions:
// short options may be grouped (-nC DIR, -CDIR), long ones abbreviated
// while they stay unambiguous (--dry), options and operands may come in any
// order, and "--" ends the options. Operands are ignored. `native_help` is
// one more spelling of --help (such as "/?"), or empty for none. The first
// usage error wins over every request.
std::variant<CommandLine, UsageError> parse_command_line(const std::vector<std::string>& arguments,
                                                         std::string_view native_help);
