// SPDX-License-Identifier: MIT
#include "console_posix.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

std::string shown(const char* codeset, const std::vector<std::string>& pieces) {
    platform::TerminalText text(codeset);
    EXPECT_TRUE(text.usable()) << codeset;
    std::string output;
    for (const std::string& piece : pieces) {
        output += text.convert(piece);
    }
    return output + text.finish();
}

TEST(TerminalText, ConvertsCp932ToUtf8) {
    const std::string message = "「夏祭り.flv」の存在が確認できませんでした。\n申\\~";
    EXPECT_EQ(shown("UTF-8", {to_cp932(message)}), message);
}

TEST(TerminalText, JoinsACharacterSplitBetweenTwoWrites) {
    const std::string both = to_cp932("リスト");
    for (std::size_t cut = 0; cut <= both.size(); ++cut) {
        EXPECT_EQ(shown("UTF-8", {both.substr(0, cut), both.substr(cut)}), "リスト") << cut;
    }
}

TEST(TerminalText, ShowsEveryByteThatDoesNotConvert) {
    struct Case {
        const char* codeset;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"UTF-8", "a\x80z", "a\\x80z"},
        {"UTF-8", "\xA0\xFD\xFF", "\\xA0\\xFD\\xFF"},
        {"UTF-8", "\x85\x40.flv", "\\x85\\x40.flv"},
        {"UTF-8", "\x81\x7F", "\\x81\\x7F"},
        {"UTF-8", "a\x1B]0;x\x07\tb\n", "a\\x1B]0;x\\x07\\x09b\n"},
        {"CP932", to_cp932("表\x1B[2J"), to_cp932("表") + "\\x1B[2J"},
        {"UTF-8", std::string("\x95\0", 2), "\\x95\\x00"},
        {"UTF-8", "end\x83", "end\\x83"},
        {"CP932", "\xED\x40\x87\x90", "\xFA\x5C\x81\xE0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.codeset, {c.bytes}), c.expected) << c.codeset << " " << c.bytes;
    }
}

// Another character set goes through iconv; a build without it shows UTF-8.
TEST(TerminalText, ShowsAnotherCharacterSetByIconvOrElseInUtf8) {
    const std::string text = to_cp932("リスト : 5\n");
    const std::string expected =
        platform::has_iconv ? "\\x83\\x8A\\x83\\x58\\x83\\x67 : 5\n" : "リスト : 5\n";
    EXPECT_EQ(shown("ANSI_X3.4-1968", {text}), expected);
}

TEST(TerminalText, IsUnusableForAnUnknownCharacterSet) {
    if (!platform::has_iconv) {
        EXPECT_EQ(shown("NO-SUCH-CHARSET", {to_cp932("表\n")}), "表\n");
        return;
    }
    EXPECT_FALSE(platform::TerminalText("NO-SUCH-CHARSET").usable());
}

TEST(TerminalText, KnowsTheNamesOfShiftJis) {
    for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
        EXPECT_TRUE(platform::shows_cp932(name)) << name;
    }
    for (const char* name : {"UTF-8", "EUC-JP", "ANSI_X3.4-1968", ""}) {
        EXPECT_FALSE(platform::shows_cp932(name)) << name;
    }
}

}  // namespace
