// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "collection.h"
#include "expected_output.h"
#include "messages.h"

// What a failing case shows of the results.
void PrintTo(const CommandLine& command, std::ostream* os) {
    const RunOptions& run = command.run;
    *os << "request " << static_cast<int>(command.request) << ", undo " << run.undo << ", dry run "
        << run.dry_run << ", all gone " << run.all_gone << ", workers " << run.worker_count
        << ", directories";
    // The quotes keep an empty name, or one with blanks in it, visible in the output.
    for (const std::string& directory : command.directories) {
        *os << " \"" << directory << "\"";
    }
    *os << ", collections";
    for (const std::string& collection : command.collections) {
        *os << " \"" << collection << "\"";
    }
}

// GoogleTest finds PrintTo through the type of its argument, so this has to stand in the type's
// own namespace, not in the unnamed one below.
void PrintTo(const UsageError& error, std::ostream* os) {
    *os << "usage error " << static_cast<int>(error.kind) << " " << error.option;
    for (const std::string& candidate : error.candidates) {
        *os << " " << candidate;
    }
}

namespace {

using Request = CommandLine::Request;
using Kind = UsageError::Kind;

// A run with nothing asked for: every option keeps its default, which makes this the base the
// other expectations differ from.
const RunOptions TIDY{};
const RunOptions DRY_RUN{.dry_run = true};
const RunOptions UNDO{.undo = true};

// Expects a request such as help or version with no folders. The run's options are part of the
// comparison: {"--undo", "-h"} must give help and still carry undo.
CommandLine asks(Request request, RunOptions run = TIDY) {
    return {.request = request, .run = run};
}

// Expects a command line without operands. The request stays at its default and `directories`
// holds the -C folders in the order given.
CommandLine runs(RunOptions run, std::vector<std::string> directories = {}) {
    return {.directories = std::move(directories), .run = run};
}

// Expects operands but no -C folders, with the collections in the order given.
CommandLine tidies(std::vector<std::string> collections, RunOptions run = TIDY) {
    return {.collections = std::move(collections), .run = run};
}

// The option is expected as it was typed, value included: "--bogus=1" stays whole. From a group of
// short options just the unknown letter is named, so "-nxV" gives "-x".
UsageError unknown(std::string option) {
    return {Kind::unknown_option, std::move(option), {}};
}

// The option is expected in its full form, not as typed: "-nC" gives "-C" and "--dir" gives
// "--directory".
UsageError no_directory(std::string option) {
    return {Kind::missing_directory, std::move(option), {}};
}

// Here the option stays as typed, "--d=x" with its value, while the candidates are full names in a
// fixed order, since the vectors are compared element by element.
UsageError ambiguous(std::string option, std::vector<std::string> candidates) {
    return {Kind::ambiguous_option, std::move(option), std::move(candidates)};
}

// Expects the full name without the value, so "--un=1" is reported as "--undo".
UsageError takes_no_argument(std::string option) {
    return {Kind::argument_not_allowed, std::move(option), {}};
}

// The option is empty, so the error does not tell an empty operand from an empty -C or
// --directory: the three cases in the table expect this same value.
const UsageError EMPTY_FOLDER{Kind::empty_directory, "", {}};

// The switches of Windows, where the only folder whose name begins with the
// switch character is /videos, and D:\videos another folder.
const NativeSwitches WINDOWS_SWITCHES{
    "/", [](const std::string& path) { return path == "/videos" || path == "D:\\videos"; }};
// There is no folder test to ask here, so the cases using this rely on the parser not calling it
// when the prefix is empty.
const NativeSwitches NO_SWITCHES{"", nullptr};

using Parsed = std::variant<CommandLine, UsageError>;

using table_cases::PrintTo;

// One row of the table. `what` is shown when the case fails and also becomes the test's name
// through case_name(), so two rows must still differ once everything but letters and digits has
// turned into underscores.
struct ParseCase {
    const char* what;
    std::vector<std::string> arguments;
    Parsed expected;
};

class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

// Parsed as Windows does, with /?, /n and /undo; the POSIX spelling differs
// only there, in the cases that say so.
TEST_P(ParseCommandLine, GivesWhatWasAskedOrTheUsageError) {
    // Two variants are equal when they hold the same alternative with equal values, so a usage
    // error can never pass for a command line, and each field of the result counts.
    EXPECT_EQ(parse_command_line(GetParam().arguments, WINDOWS_SWITCHES), GetParam().expected);
}

// Rows that look alike pin down precedence. An argument starting with "/" is tried as a switch,
// then as an existing folder, and is otherwise unknown: "/n" is a dry run, "/videos" a collection,
// "/no/such" an error. The argument after -C is its value whatever it looks like, so {"-C", "-n"}
// names a folder "-n" and asks for no dry run. After "--" everything is an operand. Errors win
// over help, and the first error wins over later ones. A closing quote is dropped just where the
// rest names a folder: D:\videos" loses it, D:\none" keeps it.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLine,
    testing::Values(
        ParseCase{"nothing", {}, runs(TIDY)},
        ParseCase{"operands name collections in order", {"b", "a"}, tidies({"b", "a"})},
        ParseCase{"operand naming a list", {"c/qx_flv_list.dat"}, tidies({"c"})},
        ParseCase{"operand naming the list here", {"qx_flv_list.dat"}, tidies({"."})},
        ParseCase{"folder whose name ends like the list's",
                  {"my_qx_flv_list.dat"},
                  tidies({"my_qx_flv_list.dat"})},
        ParseCase{"native dry run", {"/n", "a"}, tidies({"a"}, DRY_RUN)},
        ParseCase{"native dry run in capitals", {"/N"}, runs(DRY_RUN)},
        ParseCase{"native undo", {"/undo"}, runs(UNDO)},
        ParseCase{"long undo", {"--undo", "-n"}, runs({.undo = true, .dry_run = true})},
        ParseCase{"abbreviated undo", {"--un"}, runs(UNDO)},
        ParseCase{"long all gone", {"--all-gone"}, runs({.all_gone = true})},
        ParseCase{"native all gone in capitals", {"/ALL-GONE"}, runs({.all_gone = true})},
        ParseCase{"abbreviated all gone with undo",
                  {"--a", "--undo"},
                  runs({.undo = true, .all_gone = true})},
        ParseCase{"value for all gone", {"--all-gone=x"}, takes_no_argument("--all-gone")},
        ParseCase{"help wins over undo", {"--undo", "-h"}, asks(Request::help, UNDO)},
        ParseCase{"folder beginning with the switch", {"/videos"}, tidies({"/videos"})},
        ParseCase{"other native switch", {"/h"}, unknown("/h")},
        ParseCase{"path beginning with the switch that is no folder",
                  {"a", "/no/such"},
                  unknown("/no/such")},
        ParseCase{"empty operand", {"a", ""}, EMPTY_FOLDER},
        // "D:\videos\" on the command line arrives as D:\videos".
        ParseCase{
            "quoted folder with a backslash at its end", {"D:\\videos\""}, tidies({"D:\\videos"})},
        ParseCase{"quoted directory with a backslash at its end",
                  {"-C", "D:\\videos\""},
                  runs(TIDY, {"D:\\videos"})},
        ParseCase{
            "quoted folder after the double dash", {"--", "D:\\videos\""}, tidies({"D:\\videos"})},
        ParseCase{"quote at the end of no folder", {"D:\\none\""}, tidies({"D:\\none\""})},
        ParseCase{"short help", {"-h"}, asks(Request::help)},
        ParseCase{"long help", {"--help"}, asks(Request::help)},
        ParseCase{"native help", {"/?"}, asks(Request::help)},
        ParseCase{"abbreviated help", {"--he"}, asks(Request::help)},
        ParseCase{"short version", {"-V"}, asks(Request::version)},
        ParseCase{"long version", {"--version"}, asks(Request::version)},
        ParseCase{"help wins over version and dry run",
                  {"-V", "-n", "--help"},
                  asks(Request::help, DRY_RUN)},
        ParseCase{"short dry run", {"-n"}, runs(DRY_RUN)},
        ParseCase{"long dry run", {"--dry-run"}, runs(DRY_RUN)},
        ParseCase{"abbreviated dry run", {"--dry"}, runs(DRY_RUN)},
        ParseCase{"option after an operand", {"clip", "-n"}, tidies({"clip"}, DRY_RUN)},
        ParseCase{"directory apart", {"-C", "dir"}, runs(TIDY, {"dir"})},
        ParseCase{"directory attached", {"-Cdir"}, runs(TIDY, {"dir"})},
        ParseCase{"directory after =", {"--directory=dir"}, runs(TIDY, {"dir"})},
        ParseCase{"long directory apart", {"--directory", "dir"}, runs(TIDY, {"dir"})},
        ParseCase{"abbreviated directory", {"--dir=dir"}, runs(TIDY, {"dir"})},
        ParseCase{"grouped with the directory last", {"-nC", "dir"}, runs(DRY_RUN, {"dir"})},
        ParseCase{"directories in order",
                  {"-C", "a", "--directory", "b", "-Cc"},
                  runs(TIDY, {"a", "b", "c"})},
        ParseCase{"directory that looks like an option", {"-C", "-n"}, runs(TIDY, {"-n"})},
        ParseCase{"directory named /?", {"-C", "/?"}, runs(TIDY, {"/?"})},
        ParseCase{"empty directory", {"--directory="}, EMPTY_FOLDER},
        ParseCase{"empty directory apart", {"-C", ""}, EMPTY_FOLDER},
        ParseCase{
            "double dash ends the options", {"--", "-n", "--bogus"}, tidies({"-n", "--bogus"})},
        ParseCase{
            "options before the double dash count", {"-n", "--", "-h"}, tidies({"-h"}, DRY_RUN)},
        ParseCase{"unknown short", {"-x"}, unknown("-x")},
        ParseCase{"unknown short in a group", {"-nxV"}, unknown("-x")},
        ParseCase{"question mark", {"-?"}, unknown("-?")},
        ParseCase{"colon", {"-:"}, unknown("-:")},
        ParseCase{"unknown long", {"--bogus"}, unknown("--bogus")},
        ParseCase{"unknown long with a value", {"--bogus=1"}, unknown("--bogus=1")},
        ParseCase{
            "ambiguous abbreviation", {"--d"}, ambiguous("--d", {"--directory", "--dry-run"})},
        ParseCase{"ambiguous abbreviation with a value",
                  {"--d=x"},
                  ambiguous("--d=x", {"--directory", "--dry-run"})},
        ParseCase{"value for an option without one", {"--help=yes"}, takes_no_argument("--help")},
        ParseCase{"value for the dry run", {"--dry-run=no"}, takes_no_argument("--dry-run")},
        ParseCase{"value for an abbreviated undo", {"--un=1"}, takes_no_argument("--undo")},
        ParseCase{"empty long option with a value", {"--=1"}, unknown("--=1")},
        ParseCase{"single dash", {"-"}, unknown("-")},
        ParseCase{"three dashes", {"---"}, unknown("---")},
        ParseCase{"the error wins over help", {"--help", "--bogus"}, unknown("--bogus")},
        ParseCase{"the first error wins", {"-x", "--bogus"}, unknown("-x")},
        ParseCase{"short directory missing", {"-n", "-C"}, no_directory("-C")},
        ParseCase{"grouped directory missing", {"-nC"}, no_directory("-C")},
        ParseCase{"long directory missing", {"--directory"}, no_directory("--directory")},
        ParseCase{"abbreviated directory missing", {"--dir"}, no_directory("--dir")}),
    [](const testing::TestParamInfo<ParseCase>& info) { return case_name(info.param.what); });

// The same three arguments are switches in the table above; with an empty prefix they must come
// through unchanged as collections, in order.
TEST(ParseCommandLineWithoutNativeSwitches, SlashedArgumentsAreCollections) {
    EXPECT_EQ(parse_command_line({"/?", "/n", "/undo"}, NO_SWITCHES),
              Parsed(tidies({"/?", "/n", "/undo"})));
}

// A POSIX name may end in a quote: it stays.
TEST(ParseCommandLineWithoutNativeSwitches, QuoteAtTheEndIsPartOfTheName) {
    // The folder test says yes to every path, so "videos" without the quote would pass as a
    // folder. The quote must stay all the same, because the prefix is empty.
    const NativeSwitches posix{"", [](const std::string&) { return true; }};
    EXPECT_EQ(parse_command_line({"videos\""}, posix), Parsed(tidies({"videos\""})));
}

// The run's options the program starts from stay where the command line
// says nothing of them.
TEST(ParseCommandLineDefaults, StayUnlessAnOptionChangesThem) {
    // A worker count has to survive next to an option that is given: -n adds the dry run to these
    // defaults and must not reset them.
    const RunOptions workers{.worker_count = 16};
    EXPECT_EQ(parse_command_line({"-n", "a"}, NO_SWITCHES, workers),
              Parsed(tidies({"a"}, {.dry_run = true, .worker_count = 16})));
    // With no arguments at all the defaults come back as they were, here with the dry run already
    // on.
    EXPECT_EQ(parse_command_line({}, NO_SWITCHES, {.dry_run = true}), Parsed(runs(DRY_RUN)));
}

TEST(HelpOption, IsTheOneOfThePlatformsOwnSpelling) {
    EXPECT_EQ(help_option("/"), "/?");
    EXPECT_EQ(help_option(""), "--help");
}

// mylist.dat is a file that is no collection; the folder and the list
// named qx_flv_list.dat are collections.
TEST(RefuseFiles, NamesTheFirstOperandThatIsAFile) {
    // Stands in for the file system. It also says yes to qx_flv_list.dat, which the last check
    // depends on.
    const auto is_file = [](const std::string& path) { return path.ends_with(".dat"); };
    // Two operands are files, and the earlier one must be named. The parentheses round UsageError
    // are needed because the macro would otherwise split its arguments at the commas inside the
    // braces.
    EXPECT_EQ(refuse_files(tidies({"a", "mylist.dat", "other.dat"}), is_file),
              (UsageError{Kind::not_a_collection, "mylist.dat", {}}));
    // This goes through the parser because that is where "c/qx_flv_list.dat" becomes "c".
    // refuse_files() then sees "videos" and "c", neither of which ends in ".dat", and refuses
    // nothing.
    const Parsed list = parse_command_line({"videos", "c/qx_flv_list.dat"}, NO_SWITCHES);
    EXPECT_EQ(refuse_files(std::get<CommandLine>(list), is_file), std::nullopt);
}

TEST(CollectionFolder, IsTheFolderOfANamedListOrTheOperandItself) {
    // The list directly below the root must give "/" and not an empty path, just as a bare list
    // name gives ".". The list's name counts only as the last part, so "qx_flv_list.dat/x" stays
    // whole, and so does a slash at the end of a folder.
    EXPECT_EQ(collection_folder("/qx_flv_list.dat"), "/");
    EXPECT_EQ(collection_folder("/srv/videos/qx_flv_list.dat"), "/srv/videos");
    EXPECT_EQ(collection_folder("qx_flv_list.dat"), ".");
    EXPECT_EQ(collection_folder("videos/"), "videos/");
    EXPECT_EQ(collection_folder("qx_flv_list.dat/x"), "qx_flv_list.dat/x");
}

// getopt_long keeps state between calls, here in the middle of a group;
// each command line starts afresh.
TEST(ParseCommandLineTwice, SecondParseSeesOnlyItsOwnArguments) {
    // The first parse has to stop at x with n still unread, as that is the state that could leak
    // into the second. If it does not, the second proves nothing, hence ASSERT.
    ASSERT_EQ(parse_command_line({"-xn"}, NO_SWITCHES), Parsed(unknown("-x")));
    EXPECT_EQ(parse_command_line({"-V"}, NO_SWITCHES), Parsed(asks(Request::version)));
}

// An unknown short option in a group after a long option is not taken for
// the long option.
TEST(ParseCommandLineErrors, UnknownShortOptionAfterALongOneIsNamed) {
    EXPECT_EQ(parse_command_line({"--help", "-xn"}, NO_SWITCHES), Parsed(unknown("-x")));
}

// Every spelling the table of options gives: "-n", "--dry-run", "/n".
std::vector<std::string> spellings_in_the_table() {
    // Filled through `add`, which the OPTION macro below calls once for each entry of options.def.
    std::vector<std::string> spellings;
    auto add = [&](char letter, const char* name, const char* native) {
        if (letter != 0) {
            // A letter of 0 marks an option without a short form, such as --undo.
            spellings.push_back(std::string("-") + letter);
        }
        spellings.push_back(std::string("--") + name);
        // A null native name marks an option without a Windows spelling of its own, such as
        // --version.
        if (native) {
            spellings.push_back(std::string("/") + native);
        }
    };
// Has to be defined before options.def is included, since the entries there expand to these calls.
// The table gives name, native and letter, while `add` takes the letter first; whatever follows
// the letter is dropped.
#define OPTION(name, native, letter, ...) add(letter, name, native);
#include "options.def"
#undef OPTION
    return spellings;
}

// Every option the usage (--help) names is one the command line takes, in
// the POSIX spelling and, where the usage names them, in Windows' own, also
// in the usage with Windows' spellings first; and the usage names every
// spelling of the table.
TEST(Usage, NamesOnlyOptionsThatTheCommandLineTakes) {
    // Both forms of the usage are joined, so one scan collects the spellings of both.
    const std::string usage = usage_in_utf8({}) + usage_in_utf8("/");
    std::vector<std::string> named;
    // Stops at every dash and slash, also at those inside a word. The second dash of "--undo" is
    // visited as well and is rejected by starts_word, because a dash comes before it.
    for (std::size_t at = usage.find_first_of("-/"); at != std::string::npos;
         at = usage.find_first_of("-/", at + 1)) {
        // Japanese text has no blank before an option, so a byte from 0x80 up, part of a UTF-8
        // character, also ends the word before. Testing for 0 first keeps at - 1 from wrapping
        // round.
        const bool starts_word = at == 0 || usage[at - 1] == ' ' || usage[at - 1] == '\n' ||
                                 usage[at - 1] == ',' ||
                                 static_cast<unsigned char>(usage[at - 1]) >= 0x80;
        // The word ends at the first character no option contains: "--directory=フォルダ" gives
        // "--directory". If there is none, `end` is npos and substr() takes the rest of the text.
        const std::size_t end =
            usage.find_first_not_of("-/?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", at);
        std::string option = usage.substr(at, end - at);
        // Leaves out a lone dash or slash, a bare "--", and words with a second slash, which are
        // paths and not switches.
        if (starts_word && option.size() > 1 && option != "--" &&
            option.find('/', 1) == std::string::npos) {
            named.push_back(option);
        }
    }
    // This direction finds options missing from the usage, and the loop after it finds options the
    // usage names but the parser refuses.
    for (const std::string& expected : spellings_in_the_table()) {
        EXPECT_NE(std::ranges::find(named, expected), named.end()) << expected;
    }
    for (const std::string& option : named) {
        // "folder" gives -C and --directory the value they need. For the other options it is an
        // ordinary operand, so it causes no error either way.
        const Parsed parsed = parse_command_line({option, "folder"}, WINDOWS_SWITCHES);
        EXPECT_TRUE(std::holds_alternative<CommandLine>(parsed)) << option;
    }
}

// The option lines of the usage, made from the table of options, start
// each help in one column of the console: CP932 gives a wide character two
// bytes, so the column is the count of bytes before it.
TEST(Usage, StartsEveryOptionsHelpInOneColumn) {
    const std::string usage = usage_report();
    std::vector<std::size_t> columns;
    for (std::size_t at = 0; at < usage.size();) {
        // A last line without a newline ends at the size of the text; `at` then passes it and the
        // loop ends.
        const std::size_t end = std::min(usage.find('\n', at), usage.size());
        const std::string_view line = std::string_view(usage).substr(at, end - at);
        // The three ways an option line can begin: with a dash, with a long option indented to the
        // column of the others, or with a slash.
        if (line.starts_with("  -") || line.starts_with("      --") || line.starts_with("  /")) {
            // The search starts at the first dash, so the indentation is not taken for the gap.
            // Single blanks after commas do not match, so in "  -n, --dry-run" followed by its
            // padding the gap begins after "--dry-run".
            const std::size_t spellings_end = line.find("  ", line.find('-'));
            columns.push_back(line.find_first_not_of(' ', spellings_end));
        }
        at = end + 1;
    }
    // option_lines() ends each option with a newline, so the newlines count the options. Without
    // this check, a line the prefixes above fail to recognise would drop out of the comparison
    // unnoticed.
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(std::ranges::count(
                                  option_lines(platform::native_switch_prefix), '\n')));
    EXPECT_TRUE(std::ranges::all_of(columns, [&](std::size_t column) {
        return column == columns.front();
    })) << usage;
    // The longest spelling sets the column: "  -C, --directory=" takes 18 bytes, フォルダ takes 8 in
    // CP932, and two blanks follow, which makes 28.
    EXPECT_EQ(columns.front(), 28U);
}

// The lines as POSIX's --help has always shown them; with Windows' switch
// character, each option's own spelling there comes first.
TEST(Usage, ShowsThePlatformsOwnSpellingsFirstWhereItHasThem) {
    // `what` says in a failure which of the two spellings went wrong.
    struct Lines {
        const char* what;
        std::string_view switch_prefix;
        std::string lines;
    };
    // Options without a Windows spelling, -C and -V, have the same line in both blocks.
    for (const Lines& expected : {
             Lines{"POSIX", "",
                   "  -n, --dry-run             何も変更せず、行うことだけを表示します。\n"
                   "  -C, --directory=フォルダ  そのフォルダに移動してから実行します。\n"
                   "      --undo                前回の整理を、リストもサムネイルも元に戻します。\n"
                   "      --all-gone            リストのどの動画も movie にないときも整理します。\n"
                   "  -h, --help                この説明を表示します。\n"
                   "  -V, --version             バージョンを表示します。\n"},
             Lines{"Windows", "/",
                   "  /n, -n, --dry-run         何も変更せず、行うことだけを表示します。\n"
                   "  -C, --directory=フォルダ  そのフォルダに移動してから実行します。\n"
                   "  /undo, --undo             前回の整理を、リストもサムネイルも元に戻します。\n"
                   "  /all-gone, --all-gone     リストのどの動画も movie にないときも整理します。\n"
                   "  /?, -h, --help            この説明を表示します。\n"
                   "  -V, --version             バージョンを表示します。\n"},
         }) {
        // The block is compared as one string, so the order of the options, the padding and the
        // final newline all count. A new entry in the table of options needs its line in both
        // blocks.
        EXPECT_EQ(option_lines(expected.switch_prefix), expected.lines) << expected.what;
    }
}

}  // namespace
