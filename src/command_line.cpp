// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "list_reader.h"
#include "platform.h"

namespace {

// The leading '-' makes getopt_long hand back every operand in order, as
// OPERAND, whatever POSIXLY_CORRECT says: an option after an operand is never
// taken for an operand, so `qxtidy clip.flv -n` stays a dry run.
constexpr char SHORT_OPTIONS[] = "-hVnC:";
constexpr int OPERAND = 1;
// --undo and --all-gone have no short letter.
constexpr int UNDO = 'u' + 256;
constexpr int ALL_GONE = 'a' + 256;

// Each long option stands for its short letter, so that after an error
// optopt names the option whichever way it was spelt.
const option LONG_OPTIONS[] = {{"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, 'V'},
                               {"dry-run", no_argument, nullptr, 'n'},
                               {"directory", required_argument, nullptr, 'C'},
                               {"undo", no_argument, nullptr, UNDO},
                               {"all-gone", no_argument, nullptr, ALL_GONE},
                               {nullptr, 0, nullptr, 0}};

// getopt_long's view of the arguments: writable copies, a program name in
// front and a null pointer behind.
class ArgumentVector {
  public:
    explicit ArgumentVector(const std::vector<std::string>& arguments) : strings_{"qxtidy"} {
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        for (std::string& argument : strings_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
    }

    int count() const { return static_cast<int>(strings_.size()); }
    char** data() { return pointers_.data(); }
    const std::string& operator[](int index) const { return strings_[index]; }
    const std::string& last() const { return strings_.back(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// What is wrong with a long option that getopt_long refused, found by
// matching it against the options here rather than from getopt_long's
// globals, which say nothing of an ambiguity: no option or several begin
// with its name, or the one it names was given an argument it takes none.
UsageError long_option_error(const std::string& given) {
    const std::string_view name = std::string_view(given).substr(2, given.find('=') - 2);
    std::vector<std::string> candidates;
    for (const option* known = LONG_OPTIONS; known->name && !name.empty(); ++known) {
        if (std::string_view(known->name) == name) {
            candidates = {known->name};
            break;
        }
        if (std::string_view(known->name).starts_with(name)) {
            candidates.emplace_back(known->name);
        }
    }
    if (candidates.size() > 1) {
        std::ranges::sort(candidates);
        for (std::string& candidate : candidates) {
            candidate.insert(0, "--");
        }
        return {UsageError::Kind::ambiguous_option, given, candidates};
    }
    if (candidates.size() == 1 && given.find('=') != std::string::npos) {
        return {UsageError::Kind::argument_not_allowed, "--" + candidates.front(), {}};
    }
    return {UsageError::Kind::unknown_option, given, {}};
}

// What getopt_long's error was about. optopt is the letter of a known
// option whose argument is wrong (only -C can lack one; a long option without
// arguments can be given one, as in --help=x), the character of an unknown
// short option, or 0 for a long option that matches no option or several.
UsageError usage_error(const ArgumentVector& argv) {
    if (optopt == 'C') {
        // A missing argument can only be missing at the end.
        const std::string& option = argv.last();
        return {UsageError::Kind::missing_directory, option.starts_with("--") ? option : "-C", {}};
    }
    if (optopt == 0 || optopt == 'h' || optopt == 'V' || optopt == 'n' || optopt == UNDO ||
        optopt == ALL_GONE) {
        // getopt_long has stepped past the long option.
        return long_option_error(argv[optind - 1]);
    }
    return {UsageError::Kind::unknown_option, std::string{'-', static_cast<char>(optopt)}, {}};
}

struct Requests {
    bool help = false;
    bool version = false;
    bool undo = false;
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The folder an argument meant: Windows reads "D:\videos\" as D:\videos"
// (the backslash quotes the closing quote), and no Windows name can hold a
// quote.
std::string folder_meant(const std::string& argument, const NativeSwitches& native) {
    if (native.prefix.empty() || !argument.ends_with('"') || !native.is_folder) {
        return argument;
    }
    std::string folder = argument.substr(0, argument.size() - 1);
    return native.is_folder(folder) ? folder : argument;
}

// An operand in the platform's own spelling of an option; the usage error
// if it is none and no folder either.
std::optional<UsageError> take_native(const std::string& operand, const NativeSwitches& native,
                                      CommandLine& command, Requests& requests) {
    const std::string_view name = std::string_view(operand).substr(native.prefix.size());
    if (name == "?") {
        requests.help = true;
    } else if (equal_ignoring_case(name, "n")) {
        command.dry_run = true;
    } else if (equal_ignoring_case(name, "undo")) {
        requests.undo = true;
    } else if (equal_ignoring_case(name, "all-gone")) {
        command.all_gone = true;
    } else if (native.is_folder && native.is_folder(operand)) {
        command.collections.push_back(collection_folder(operand));
    } else {
        return UsageError{UsageError::Kind::unknown_option, operand, {}};
    }
    return std::nullopt;
}

std::optional<UsageError> take_operand(const std::string& operand, const NativeSwitches& native,
                                       CommandLine& command, Requests& requests) {
    // A lone "-" is no option, but begins like one: refused rather than
    // run on.
    if (operand == "-") {
        return UsageError{UsageError::Kind::unknown_option, "-", {}};
    }
    if (operand.empty()) {
        return UsageError{UsageError::Kind::empty_directory, "", {}};
    }
    if (!native.prefix.empty() && operand.starts_with(native.prefix)) {
        return take_native(operand, native, command, requests);
    }
    command.collections.push_back(collection_folder(folder_meant(operand, native)));
    return std::nullopt;
}

// Takes in what getopt_long returned; the usage error if it was one.
std::optional<UsageError> take(int option, const NativeSwitches& native, const ArgumentVector& argv,
                               CommandLine& command, Requests& requests) {
    switch (option) {
        case 'h':
            requests.help = true;
            return std::nullopt;
        case 'V':
            requests.version = true;
            return std::nullopt;
        case 'n':
            command.dry_run = true;
            return std::nullopt;
        case 'C':
            if (*optarg == '\0') {
                return UsageError{UsageError::Kind::empty_directory, "", {}};
            }
            command.directories.push_back(folder_meant(optarg, native));
            return std::nullopt;
        case UNDO:
            requests.undo = true;
            return std::nullopt;
        case ALL_GONE:
            command.all_gone = true;
            return std::nullopt;
        case OPERAND:
            return take_operand(optarg, native, command, requests);
        default:
            return usage_error(argv);
    }
}

}  // namespace

std::variant<CommandLine, UsageError> parse_command_line(const std::vector<std::string>& arguments,
                                                         const NativeSwitches& native) {
    ArgumentVector argv(arguments);
    CommandLine command;
    Requests requests;
    // getopt_long keeps its state in globals: 0 starts it afresh, in glibc
    // and in MinGW-w64 alike; its own messages, in English, stay unprinted.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int option =
            getopt_long(argv.count(), argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (option == -1) {
            break;
        }
        if (std::optional<UsageError> error = take(option, native, argv, command, requests)) {
            return *error;
        }
    }
    // After "--", every argument is a collection, whatever it begins with.
    for (int index = optind; index < argv.count(); ++index) {
        if (argv[index].empty()) {
            return UsageError{UsageError::Kind::empty_directory, "", {}};
        }
        command.collections.push_back(collection_folder(folder_meant(argv[index], native)));
    }
    command.request = requests.help      ? CommandLine::Request::help
                      : requests.version ? CommandLine::Request::version
                      : requests.undo    ? CommandLine::Request::undo
                                         : CommandLine::Request::tidy;
    return command;
}

std::string collection_folder(const std::string& operand) {
    // The list's name is the operand's last: the folder is what comes before
    // it, without the separator unless that is all (a root, or C:\).
    if (platform::path_beside(operand, LIST_FILE_NAME) != operand) {
        return operand;
    }
    const std::size_t folder_size = operand.size() - std::strlen(LIST_FILE_NAME);
    if (folder_size == 0) {
        return ".";
    }
    const bool separator_is_all = folder_size == 1 || operand[folder_size - 2] == ':';
    return operand.substr(0, separator_is_all ? folder_size : folder_size - 1);
}

std::string help_option(std::string_view native_prefix) {
    return native_prefix.empty() ? "--help" : std::string(native_prefix) + "?";
}

std::optional<UsageError> refuse_files(const CommandLine& command,
                                       const std::function<bool(const std::string&)>& is_file) {
    for (const std::string& collection : command.collections) {
        if (is_file(collection)) {
            return UsageError{UsageError::Kind::not_a_collection, collection, {}};
        }
    }
    return std::nullopt;
}
