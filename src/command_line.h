// SPDX-License-Identifier: MIT
// The options of the command line, read before anything is read or touched.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run_options.h"

// What a command line asks for.
struct CommandLine {
    enum class Request { run, help, version };
    Request request = Request::run;
    // The folders to enter before the run, one after the other, as given.
    std::vector<std::string> directories{};
    // The collections named by the operands, each the folder to run in,
    // relative to the last of `directories`; none: that folder itself.
    std::vector<std::string> collections{};
    RunOptions run{};

    bool operator==(const CommandLine&) const = default;
};

// A command line that cannot be carried out; nothing is done.
struct UsageError {
    enum class Kind {
        unknown_option,
        missing_directory,
        ambiguous_option,
        argument_not_allowed,
        empty_directory,
        not_a_collection
    };
    Kind kind = Kind::unknown_option;
    // The option as it was given: "-x", "--bogus", "--help=x"; for a missing
    // folder, the option that lacks it; for an option given an argument it
    // takes none, that option's full name; for an operand that names a
    // file other than a list, the operand.
    std::string option;
    // For an ambiguous option, the options it may stand for, in full.
    std::vector<std::string> candidates;

    bool operator==(const UsageError&) const = default;
};

// The platform's own spellings of the options, such as /? and /n on
// Windows: the switch character, and whether an operand that begins with it
// is a folder after all (none of them is an option then). Where there is a
// switch character, the platform's command line is Windows', whose quoting
// leaves a `"` at the end of "D:\videos\": a folder's name with it dropped
// is that folder.
struct NativeSwitches {
    std::string_view prefix;
    std::function<bool(const std::string&)> is_folder;
};

// Reads the arguments after the program's name with the GNU conventions:
// short options may be grouped (-nC DIR, -CDIR), long ones abbreviated
// while they stay unambiguous (--dry), options and operands may come in any
// order, and "--" ends the options. Each operand names a collection: its
// folder, or its list (.../qx_flv_list.dat). With a `native` prefix, an
// operand spelt prefix + an option's native form (such as /? or /n, in any
// letter case) is that option, and any other that begins with the
// prefix and is no folder is an unknown option. The run's options start as
// `defaults`, which the command line then changes. The first usage error
// wins over every request.
std::variant<CommandLine, UsageError> parse_command_line(const std::vector<std::string>& arguments,
                                                         const NativeSwitches& native,
                                                         const RunOptions& defaults = {});

// The folder of the collection an operand names: the operand itself, or
// the folder of the list it names.
std::string collection_folder(const std::string& operand);

// The option that prints the usage, as a usage error names it: /? where the
// platform's tools have the switch character "/", --help elsewhere.
std::string help_option(std::string_view native_prefix);

// The first of the collections that names something other than a folder:
// a file that is not qx_flv_list.dat, given as an operand by mistake.
// `is_file` says whether a path names anything but a folder.
std::optional<UsageError> refuse_files(const CommandLine& command,
                                       const std::function<bool(const std::string&)>& is_file);
