// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <gtest/gtest.h>

#include "collection.h"

// What a failing case shows of the results.
void PrintTo(const CommandLine& command, std::ostream* os) {
    *os << "request " << static_cast<int>(command.request) << ", dry run " << command.dry_run
        << ", directories";
    for (const std::string& directory : command.directories) {
        *os << " \"" << directory << "\"";
    }
}

void PrintTo(const UsageError& error, std::ostream* os) {
    *os << (error.kind == UsageError::Kind::unknown_option ? "unknown " : "no directory after ")
        << error.option;
}

namespace {

using Request = CommandLine::Request;
using Kind = UsageError::Kind;

CommandLine asks(Request request, bool dry_run = false, std::vector<std::string> directories = {}) {
    return {request, dry_run, std::move(directories)};
}

UsageError unknown(std::string option) {
    return {Kind::unknown_option, std::move(option)};
}

UsageError no_directory(std::string option) {
    return {Kind::missing_directory, std::move(option)};
}

using Parsed = std::variant<CommandLine, UsageError>;

using table_cases::PrintTo;

struct ParseCase {
    const char* what;
    std::vector<std::string> arguments;
    Parsed expected;
};

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

// Parsed as Windows does, with /? for help; the POSIX spelling differs only
// there, in the cases that say so.
TEST_P(ParseCommandLine, GivesWhatWasAskedOrTheUsageError) {
    EXPECT_EQ(parse_command_line(GetParam().arguments, "/?"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLine,
    testing::Values(
        ParseCase{"nothing", {}, asks(Request::tidy)},
        ParseCase{"operands are ignored", {"clip.flv", "", "/h"}, asks(Request::tidy)},
        ParseCase{"short help", {"-h"}, asks(Request::help)},
        ParseCase{"long help", {"--help"}, asks(Request::help)},
        ParseCase{"native help", {"/?"}, asks(Request::help)},
        ParseCase{"abbreviated help", {"--he"}, asks(Request::help)},
        ParseCase{"short version", {"-V"}, asks(Request::version)},
        ParseCase{"long version", {"--version"}, asks(Request::version)},
        ParseCase{"help wins over version and dry run",
                  {"-V", "-n", "--help"},
                  asks(Request::help, true)},
        ParseCase{"short dry run", {"-n"}, asks(Request::tidy, true)},
        ParseCase{"long dry run", {"--dry-run"}, asks(Request::tidy, true)},
        ParseCase{"abbreviated dry run", {"--dry"}, asks(Request::tidy, true)},
        ParseCase{"option after an operand", {"clip.flv", "-n"}, asks(Request::tidy, true)},
        ParseCase{"directory apart", {"-C", "dir"}, asks(Request::tidy, false, {"dir"})},
        ParseCase{"directory attached", {"-Cdir"}, asks(Request::tidy, false, {"dir"})},
        ParseCase{"directory after =", {"--directory=dir"}, asks(Request::tidy, false, {"dir"})},
        ParseCase{
            "long directory apart", {"--directory", "dir"}, asks(Request::tidy, false, {"dir"})},
        ParseCase{"abbreviated directory", {"--dir=dir"}, asks(Request::tidy, false, {"dir"})},
        ParseCase{
            "grouped with the directory last", {"-nC", "dir"}, asks(Request::tidy, true, {"dir"})},
        ParseCase{"directories in order",
                  {"-C", "a", "--directory", "b", "-Cc"},
                  asks(Request::tidy, false, {"a", "b", "c"})},
        ParseCase{"directory that looks like an option",
                  {"-C", "-n"},
                  asks(Request::tidy, false, {"-n"})},
        ParseCase{"directory named /?", {"-C", "/?"}, asks(Request::tidy, false, {"/?"})},
        ParseCase{"empty directory", {"--directory="}, asks(Request::tidy, false, {""})},
        ParseCase{
            "double dash ends the options", {"--", "-n", "--bogus", "/?"}, asks(Request::tidy)},
        ParseCase{
            "options before the double dash count", {"-n", "--", "-h"}, asks(Request::tidy, true)},
        ParseCase{"unknown short", {"-x"}, unknown("-x")},
        ParseCase{"unknown short in a group", {"-nxV"}, unknown("-x")},
        ParseCase{"question mark", {"-?"}, unknown("-?")},
        ParseCase{"colon", {"-:"}, unknown("-:")},
        ParseCase{"unknown long", {"--bogus"}, unknown("--bogus")},
        ParseCase{"unknown long with a value", {"--bogus=1"}, unknown("--bogus=1")},
        ParseCase{"ambiguous abbreviation", {"--d"}, unknown("--d")},
        ParseCase{"value for an option without one", {"--help=yes"}, unknown("--help=yes")},
        ParseCase{"value for the dry run", {"--dry-run=no"}, unknown("--dry-run=no")},
        ParseCase{"single dash", {"-"}, unknown("-")},
        ParseCase{"three dashes", {"---"}, unknown("---")},
        ParseCase{"the error wins over help", {"--help", "--bogus"}, unknown("--bogus")},
        ParseCase{"the first error wins", {"-x", "--bogus"}, unknown("-x")},
        ParseCase{"short directory missing", {"-n", "-C"}, no_directory("-C")},
        ParseCase{"grouped directory missing", {"-nC"}, no_directory("-C")},
        ParseCase{"long directory missing", {"--directory"}, no_directory("--directory")},
        ParseCase{"abbreviated directory missing", {"--dir"}, no_directory("--dir")}),
    [](const testing::TestParamInfo<ParseCase>& info) { return case_name(info.param.what); });

TEST(ParseCommandLineWithoutNativeHelp, SlashQuestionMarkIsAnOperand) {
    EXPECT_EQ(parse_command_line({"/?"}, ""), Parsed(asks(Request::tidy)));
}

// getopt_long keeps state between calls, here in the middle of a group;
// each command line starts afresh.
TEST(ParseCommandLineTwice, SecondParseSeesOnlyItsOwnArguments) {
    ASSERT_EQ(parse_command_line({"-xn"}, ""), Parsed(unknown("-x")));
    EXPECT_EQ(parse_command_line({"-V"}, ""), Parsed(asks(Request::version)));
}

}  // namespace
