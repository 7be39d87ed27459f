// SPDX-License-Identifier: MIT
// Runs the built tool on a pseudo-terminal and into a pipe: what a user of a
// UTF-8 terminal or log reads is the text of the messages, converted; only a
// CP932 locale's pipe gets the CP932 bytes as they are.
#include <locale.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "charset_conversion.h"
#include "collection.h"
#include "iconv_text.h"
#include "messages.h"
#include "test_platform.h"

namespace {

const std::vector<std::string> UTF8_LOCALES{"ja_JP.UTF-8", "C.UTF-8"};

std::string from_cp932(std::string_view bytes) {
    return iconv_text("UTF-8", "CP932", bytes);
}

// The C library's words for `code` in the language of `locale_name`.
std::string system_text(int code, const std::string& locale_name) {
    locale_t locale = newlocale(LC_ALL_MASK, locale_name.c_str(), static_cast<locale_t>(0));
    std::string text = strerror_l(code, locale);
    freelocale(locale);
    return text;
}

bool locale_exists(const std::string& name) {
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        return false;
    }
    freelocale(locale);
    return true;
}

// The child side: the terminal passes bytes as they are (no CR before LF),
// and the locale comes from LANG alone.
[[noreturn]] void exec_on_terminal(const std::filesystem::path& directory,
                                   const std::string& lang) {
    termios settings;
    if (tcgetattr(STDOUT_FILENO, &settings) == 0) {
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(STDOUT_FILENO, TCSANOW, &settings);
    }
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", lang.c_str(), 1);
    std::vector<std::string> command = tool_emulator();
    command.push_back(tool_path().string());
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (chdir(directory.c_str()) == 0) {
        execvp(argv[0], argv.data());
    }
    _exit(127);
}

// Standard output and standard error both on one terminal, as a user sees them.
RunResult run_on_terminal(const std::filesystem::path& directory, const std::string& lang) {
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child == 0) {
        exec_on_terminal(directory, lang);
    }
    RunResult result;
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t got = read(terminal, buffer.data(), buffer.size());
        if (got > 0) {
            result.out.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;  // EIO once the tool has ended and everything was read.
        }
    }
    close(terminal);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_through_pipe(const Collection& collection, const std::string& lang) {
    LaunchOptions options;
    options.wrapper = {"env", "-u", "LC_ALL", "-u", "LC_CTYPE", "LANG=" + lang};
    options.merge_output = true;
    return collection.run(options);
}

// A collection with the listed names (CP932 bytes) whose videos are there,
// except for the last one.
void make_collection(const Collection& collection, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += entry_line(name);
        collection.add_thumbnail(name);
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        collection.add_video(names[i]);
    }
    // Some video, so that movie is not empty.
    collection.add_video("other.flv");
    collection.write_list(list);
}

std::string typical_run_output(const std::vector<std::string>& names) {
    std::string text = format_message(MSG_ENTRY_COUNT, static_cast<std::int32_t>(names.size()));
    for (const std::string& name : names) {
        text += format_message(MSG_CURRENT_NAME, name);
    }
    text += format_message(MSG_VIDEO_MISSING, names.back()) + format_message(MSG_DELETE_THUMBNAIL);
    text += format_message(MSG_REMOVING_ENTRIES) +
            format_message(MSG_LINE_DELETED, static_cast<std::int32_t>(names.size()));
    return text + format_message(MSG_REPLACING_LIST) + format_message(MSG_DONE) +
           format_message(MSG_BACKUP_KEPT, 1, 1);
}

class Terminal : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(locale_exists(GetParam()))
            << GetParam() << " is not generated (scripts/test.sh generates it)";
    }
};

TEST_P(Terminal, ShowsTheMessagesAndNamesInTheLocalesCharacterSet) {
    const std::vector<std::string> names{"clip.flv", to_cp932("運動会_リレー.mp4"),
                                         to_cp932("花火大会.flv")};
    Collection collection;
    make_collection(collection, names);
    RunResult result = run_on_terminal(collection.dir(), GetParam());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, from_cp932(typical_run_output(names)));
    EXPECT_NE(result.out.find("「花火大会.flv」の存在が確認できませんでした。\n"),
              std::string::npos);
}

TEST_P(Terminal, ShowsStandardErrorConvertedToo) {
    Collection collection;
    collection.write_list(entry_line("clip.flv"));
    std::filesystem::remove(collection.path("movie"));
    RunResult result = run_on_terminal(collection.dir(), GetParam());
    EXPECT_EQ(result.status, 255);
    // The reason is the system's, in the language of the user's locale.
    EXPECT_EQ(result.out, std::string(MSG_MOVIE_MISSING.text) +
                              std::string(MSG_CHECK_DIRECTORY.text) +
                              "movie: " + system_text(ENOENT, GetParam()) + "\n");
}

TEST_P(Terminal, ShowsABytePairThatDoesNotConvertAsItsCodes) {
    const std::string name = "\x85\x40" + to_cp932("祭.flv");
    Collection collection;
    make_collection(collection, {"clip.flv", name});
    RunResult result = run_on_terminal(collection.dir(), GetParam());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("「\\x85\\x40祭.flv」の存在が確認できませんでした。\n"),
              std::string::npos)
        << result.out;
}

TEST_P(Terminal, ShowsControlBytesOfANameAsTheirCodes) {
    const std::string name = "\x1B[2J\x1B]0;owned\x07.flv";
    Collection collection;
    make_collection(collection, {"clip.flv", name});
    RunResult result = run_on_terminal(collection.dir(), GetParam());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    EXPECT_NE(result.out.find("「\\x1B[2J\\x1B]0;owned\\x07.flv」"), std::string::npos)
        << result.out;
}

// A folder named in the locale's character set, as a user types it, is
// shown so, in a pipe as on a terminal.
TEST_P(Terminal, ShowsAFolderNameAsItWasTyped) {
    Collection collection;
    LaunchOptions options;
    options.wrapper = {"env", "-u", "LC_ALL", "-u", "LC_CTYPE", "LANG=" + GetParam()};
    RunResult result = run_program(collection.dir(), tool_path(), {"ビデオ"}, options);
    EXPECT_EQ(result.status, 255);
    const std::string messages =
        format_message(MSG_CANNOT_ENTER, to_cp932("ビデオ")) + format_message(MSG_SOME_ERROR);
    EXPECT_EQ(result.err,
              from_cp932(messages) + "ビデオ: " + system_text(ENOENT, GetParam()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Utf8Locales, Terminal, testing::ValuesIn(UTF8_LOCALES),
                         [](const auto& info) { return case_name(info.param); });

// The output of one run in each kind of locale, on a terminal and into a
// pipe: the same in the static build, but where it has no iconv to convert.
struct OutputCase {
    std::string what;
    std::string lang;
    bool terminal;
    // The character set the output is in; empty: the CP932 bytes as they are.
    std::string charset;
};
using table_cases::PrintTo;

const std::string IN_UTF8 = "UTF-8";
// No system has this locale, as one that ssh forwards from a Mac may be.
const std::string NOT_INSTALLED = "xx_XX.UTF-8";

const std::vector<OutputCase> OUTPUT_CASES{
    {"CP932 locale, terminal", "ja_JP.SJIS", true, ""},
    {"CP932 locale, pipe", "ja_JP.SJIS", false, ""},
    {"UTF-8 locale, terminal", "ja_JP.UTF-8", true, IN_UTF8},
    {"UTF-8 locale, pipe", "ja_JP.UTF-8", false, IN_UTF8},
    {"C.UTF-8, pipe", "C.UTF-8", false, IN_UTF8},
    {"EUC-JP locale, terminal", "ja_JP.eucJP", true, platform::has_iconv ? "EUC-JP" : IN_UTF8},
    {"EUC-JP locale, pipe", "ja_JP.eucJP", false, platform::has_iconv ? "EUC-JP" : IN_UTF8},
    {"C locale, terminal", "C", true, IN_UTF8},
    {"C locale, pipe", "C", false, IN_UTF8},
    {"POSIX locale, pipe", "POSIX", false, IN_UTF8},
    {"locale not installed, terminal", NOT_INSTALLED, true, IN_UTF8},
    {"locale not installed, pipe", NOT_INSTALLED, false, IN_UTF8},
};

class OutputInLocale : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputInLocale, IsInTheLocalesCharacterSet) {
    const OutputCase& c = GetParam();
    ASSERT_TRUE(c.lang == NOT_INSTALLED || locale_exists(c.lang))
        << c.lang << " is not generated (scripts/test.sh generates it)";
    ASSERT_FALSE(c.lang == NOT_INSTALLED && locale_exists(c.lang));
    const std::vector<std::string> names{"clip.flv", to_cp932("運動会_リレー.mp4"),
                                         to_cp932("花火大会.flv")};
    Collection collection;
    make_collection(collection, names);
    RunResult result = c.terminal ? run_on_terminal(collection.dir(), c.lang)
                                  : run_through_pipe(collection, c.lang);
    EXPECT_EQ(result.status, 0);
    const std::string bytes = typical_run_output(names);
    EXPECT_EQ(result.out,
              c.charset.empty() ? bytes : iconv_text(c.charset.c_str(), "CP932", bytes));
}

INSTANTIATE_TEST_SUITE_P(Locales, OutputInLocale, testing::ValuesIn(OUTPUT_CASES),
                         [](const auto& info) { return case_name(info.param.what); });

}  // namespace
