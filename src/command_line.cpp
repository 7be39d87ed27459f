// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "files.h"
#include "list_reader.h"

namespace {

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

// The command line as far as it has been read.
struct Reading {
    const NativeSwitches& native;
    CommandLine command;
    bool help = false;
    bool version = false;
};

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

// One option in every spelling it has, and what it sets.
struct KnownOption {
    const char* name;
    // The spelling after the platform's switch character, matched in any
    // letter case; nullptr for none. Only an option without an argument has
    // one.
    const char* native;
    // The short letter; 0 for none.
    char letter;
    bool takes_argument;
    // Takes the option in, with its argument, never empty, where it takes
    // one.
    void (*set)(Reading& reading, const char* argument);
};

constexpr bool takes_argument(const char* placeholder) {
    return placeholder != nullptr;
}

// Every option the command line takes, from the one table of them.
const KnownOption OPTIONS[] = {
#define OPTION(name, native, letter, placeholder, help, set, ...) \
    {name, native, letter, takes_argument(placeholder),           \
     [](Reading& reading, [[maybe_unused]] const char* argument) { set; }},
#include "options.def"
#undef OPTION
};

// What getopt_long returns for each operand.
constexpr int OPERAND = 1;

// What getopt_long returns for an option, long or short: its letter, so that
// after an error optopt names the option whichever way it was spelt; past
// every character for one without.
int code_of(const KnownOption& known) {
    return known.letter != 0 ? known.letter : 256 + static_cast<int>(&known - std::begin(OPTIONS));
}

const KnownOption* option_with_code(int code) {
    const auto found = std::ranges::find_if(
        OPTIONS, [code](const KnownOption& known) { return code_of(known) == code; });
    return found == std::end(OPTIONS) ? nullptr : &*found;
}

// The short options for getopt_long. The leading '-' makes it hand back
// every operand in order, as OPERAND, whatever POSIXLY_CORRECT says: an
// option after an operand is never taken for an operand, so
// `qxtidy clip.flv -n` stays a dry run.
const char* short_options() {
    static const std::string letters = [] {
        std::string letters = "-";
        for (const KnownOption& known : OPTIONS) {
            if (known.letter != 0) {
                letters += known.letter;
                letters += known.takes_argument ? ":" : "";
            }
        }
        return letters;
    }();
    return letters.c_str();
}

const option* long_options() {
    static const std::vector<option> options = [] {
        std::vector<option> options;
        for (const KnownOption& known : OPTIONS) {
            options.push_back({known.name, known.takes_argument ? required_argument : no_argument,
                               nullptr, code_of(known)});
        }
        options.push_back({nullptr, 0, nullptr, 0});
        return options;
    }();
    return options.data();
}

// What is wrong with a long option that getopt_long refused, found by
// matching it against the options here rather than from getopt_long's
// globals, which say nothing of an ambiguity: no option or several begin
// with its name, or the one it names was given an argument it takes none.
UsageError long_option_error(const std::string& given) {
    const std::string_view name = std::string_view(given).substr(2, given.find('=') - 2);
    if (name.empty()) {
        return {UsageError::Kind::unknown_option, given, {}};
    }
    std::vector<std::string> candidates;
    for (const KnownOption& known : OPTIONS) {
        if (std::string_view(known.name) == name) {
            candidates = {known.name};
            break;
        }
        if (std::string_view(known.name).starts_with(name)) {
            candidates.emplace_back(known.name);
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

// What getopt_long's error was about. optopt is the code of a known option
// whose argument is wrong (one that takes an argument can only lack it; one
// that takes none can be given one, as in --help=x), the character of an
// unknown short option, or 0 for a long option that matches no option or
// several.
UsageError usage_error(const ArgumentVector& argv) {
    const KnownOption* known = option_with_code(optopt);
    if (known && known->takes_argument) {
        // A missing argument can only be missing at the end.
        const std::string& given = argv.last();
        return {UsageError::Kind::missing_directory,
                given.starts_with("--") ? given : std::string{'-', known->letter},
                {}};
    }
    if (known || optopt == 0) {
        // getopt_long has stepped past the long option.
        return long_option_error(argv[optind - 1]);
    }
    return {UsageError::Kind::unknown_option, std::string{'-', static_cast<char>(optopt)}, {}};
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// An operand in the platform's own spelling of an option; the usage error
// if it is none and no folder either.
std::optional<UsageError> take_native(const std::string& operand, Reading& reading) {
    const NativeSwitches& native = reading.native;
    const std::string_view name = std::string_view(operand).substr(native.prefix.size());
    for (const KnownOption& known : OPTIONS) {
        if (known.native && equal_ignoring_case(name, known.native)) {
            known.set(reading, nullptr);
            return std::nullopt;
        }
    }
    if (native.is_folder && native.is_folder(operand)) {
        reading.command.collections.push_back(collection_folder(operand));
        return std::nullopt;
    }
    return UsageError{UsageError::Kind::unknown_option, operand, {}};
}

std::optional<UsageError> take_operand(const std::string& operand, Reading& reading) {
    // A lone "-" is no option, but begins like one: refused rather than
    // run on.
    if (operand == "-") {
        return UsageError{UsageError::Kind::unknown_option, "-", {}};
    }
    if (operand.empty()) {
        return UsageError{UsageError::Kind::empty_directory, "", {}};
    }
    const NativeSwitches& native = reading.native;
    if (!native.prefix.empty() && operand.starts_with(native.prefix)) {
        return take_native(operand, reading);
    }
    reading.command.collections.push_back(collection_folder(folder_meant(operand, native)));
    return std::nullopt;
}

// Takes in what getopt_long returned; the usage error if it was one.
std::optional<UsageError> take(int code, const ArgumentVector& argv, Reading& reading) {
    if (code == OPERAND) {
        return take_operand(optarg, reading);
    }
    const KnownOption* known = option_with_code(code);
    if (!known) {
        return usage_error(argv);
    }
    if (known->takes_argument && *optarg == '\0') {
        return UsageError{UsageError::Kind::empty_directory, "", {}};
    }
    known->set(reading, optarg);
    return std::nullopt;
}

}  // namespace

std::variant<CommandLine, UsageError> parse_command_line(const std::vector<std::string>& arguments,
                                                         const NativeSwitches& native,
                                                         const RunOptions& defaults) {
    ArgumentVector argv(arguments);
    Reading reading{native, {.run = defaults}};
    // getopt_long keeps its state in globals: 0 starts it afresh, in glibc
    // and in MinGW-w64 alike; its own messages, in English, stay unprinted.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code =
            getopt_long(argv.count(), argv.data(), short_options(), long_options(), nullptr);
        if (code == -1) {
            break;
        }
        if (std::optional<UsageError> error = take(code, argv, reading)) {
            return *error;
        }
    }
    // After "--", every argument is a collection, whatever it begins with.
    for (int index = optind; index < argv.count(); ++index) {
        if (argv[index].empty()) {
            return UsageError{UsageError::Kind::empty_directory, "", {}};
        }
        reading.command.collections.push_back(collection_folder(folder_meant(argv[index], native)));
    }
    reading.command.request = reading.help      ? CommandLine::Request::help
                              : reading.version ? CommandLine::Request::version
                                                : CommandLine::Request::run;
    return reading.command;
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
