// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <optional>

namespace {

// The leading '-' makes getopt_long hand back every operand in order, as
// OPERAND, whatever POSIXLY_CORRECT says: an option after an operand is never
// taken for an operand, so `qxtidy clip.flv -n` stays a dry run.
constexpr char SHORT_OPTIONS[] = "-hVnC:";
constexpr int OPERAND = 1;

// Each long option stands for its short letter, so that after an error
// optopt names the option whichever way it was spelt.
const option LONG_OPTIONS[] = {{"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, 'V'},
                               {"dry-run", no_argument, nullptr, 'n'},
                               {"directory", required_argument, nullptr, 'C'},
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

// What getopt_long's error was about. optopt is the letter of a known
// option whose argument is wrong (only -C can lack one; a long option without
// arguments can be given one, as in --help=x), the character of an unknown
// short option, or 0 for a long option that matches no option or several.
UsageError usage_error(const ArgumentVector& argv) {
    if (optopt == 'C') {
        // A missing argument can only be missing at the end.
        const std::string& option = argv.last();
        return {UsageError::Kind::missing_directory, option.starts_with("--") ? option : "-C"};
    }
    if (optopt == 0 || optopt == 'h' || optopt == 'V' || optopt == 'n') {
        // getopt_long has stepped past the long option.
        return {UsageError::Kind::unknown_option, argv[optind - 1]};
    }
    return {UsageError::Kind::unknown_option, std::string{'-', static_cast<char>(optopt)}};
}

struct Requests {
    bool help = false;
    bool version = false;
};

// Takes in what getopt_long returned; the usage error if it was one.
std::optional<UsageError> take(int option, std::string_view native_help, const ArgumentVector& argv,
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
            command.directories.emplace_back(optarg);
            return std::nullopt;
        case OPERAND:
            // A lone "-" is no option, but begins like one: refused rather
            // than run on.
            if (std::string_view(optarg) == "-") {
                return UsageError{UsageError::Kind::unknown_option, "-"};
            }
            requests.help = requests.help || (!native_help.empty() && optarg == native_help);
            return std::nullopt;
        default:
            return usage_error(argv);
    }
}

}  // namespace

std::variant<CommandLine, UsageError> parse_command_line(const std::vector<std::string>& arguments,
                                                         std::string_view native_help) {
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
        if (std::optional<UsageError> error = take(option, native_help, argv, command, requests)) {
            return *error;
        }
    }
    command.request = requests.help      ? CommandLine::Request::help
                      : requests.version ? CommandLine::Request::version
                                         : CommandLine::Request::tidy;
    return command;
}
