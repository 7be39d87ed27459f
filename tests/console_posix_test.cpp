// SPDX-License-Identifier: MIT
#include "console_posix.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

// Checks how CP932 output bytes are turned into text for a locale's character set. The conversion
// tests go through shown, which uses one OutputText for all the pieces of a call, so a lead byte
// at the end of one piece can meet its trail byte in the next. finish has to come last, because it
// gives out what convert still holds back. The last two tests cover the decision made before a
// conversion: whether a converter is created, and which codeset names count as CP932.
std::string shown(const char* codeset, const std::vector<std::string>& pieces) {
    platform::OutputText text(codeset);
    std::string output;
    for (const std::string& piece : pieces) {
        output += text.convert(piece);
    }
    return output + text.finish();
}

TEST(OutputText, ConvertsCp932ToUtf8) {
    // The trail byte of 申 is 0x5C, the same as the real backslash after it, so a converter that
    // took bytes singly would get this end of the message wrong.
    const std::string message = "「夏祭り.flv」の存在が確認できませんでした。\n申\\~";
    EXPECT_EQ(shown("UTF-8", {to_cp932(message)}), message);
}

TEST(OutputText, JoinsACharacterSplitBetweenTwoWrites) {
    const std::string both = to_cp932("リスト");
    // The text is six bytes, so the cuts run from 0 to 6: odd ones split a character, and the two
    // ends make one piece empty.
    for (std::size_t cut = 0; cut <= both.size(); ++cut) {
        EXPECT_EQ(shown("UTF-8", {both.substr(0, cut), both.substr(cut)}), "リスト") << cut;
    }
}

TEST(OutputText, ShowsEveryByteThatDoesNotConvert) {
    struct Case {
        const char* codeset;
        std::string bytes;
        std::string expected;
    };
    // A refused pair is escaped whole, so the 0x40 after 0x85 is not shown as @. Tab is escaped
    // but LF is kept. The row with a zero byte gives its length, as a plain literal would end
    // there. A lone 0x83 at the end appears only through finish. The last row shows that CP932
    // output is re-encoded, not copied: ED 40 comes out as FA 5C.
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

// Another character set goes through iconv; a build without it writes
// UTF-8, as it does for ASCII, which cannot show the text at all, and for a
// character set that iconv does not know.
TEST(OutputText, ShowsAnotherCharacterSetByIconvOrElseInUtf8) {
    const std::string text = to_cp932("リスト : 5\n");
    const std::string utf8 = "リスト : 5\n";
    struct Case {
        const char* codeset;
        std::string expected;
    };
    // iconv knows ISO-8859-1 but finds no katakana in it, so those six bytes are escaped while the
    // ASCII rest passes.
    const std::vector<Case> cases{
        {"EUC-JP", platform::has_iconv ? "\xA5\xEA\xA5\xB9\xA5\xC8 : 5\n" : utf8},
        {"ISO-8859-1", platform::has_iconv ? "\\x83\\x8A\\x83\\x58\\x83\\x67 : 5\n" : utf8},
        {"ANSI_X3.4-1968", utf8},
        {"", utf8},
        {"NO-SUCH-CHARSET", utf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.codeset, {text}), c.expected) << c.codeset;
    }
}

// A CP932 locale's pipe or file gets the bytes as they are; its terminal
// gets them with the control bytes escaped, every other locale the
// conversion.
TEST(OutputText, IsLeftOutOnlyForACp932LocalesPipeOrFile) {
    struct Case {
        const char* codeset;
        bool terminal;
        bool converted;
    };
    const std::vector<Case> cases{
        {"WINDOWS-31J", false, false},
        {"WINDOWS-31J", true, true},
        {"SJIS", false, false},
        {"UTF-8", false, true},
        {"UTF-8", true, true},
        {"ANSI_X3.4-1968", false, true},
        {"", false, true},
        {"EUC-JP", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::output_text_for(c.codeset, c.terminal) != nullptr, c.converted)
            << c.codeset << (c.terminal ? " terminal" : " pipe");
    }
}

TEST(OutputText, KnowsTheNamesOfShiftJis) {
    for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
        EXPECT_TRUE(platform::shows_cp932(name)) << name;
    }
    // EUC-JP is here because it also encodes Japanese, yet its bytes differ from CP932.
    for (const char* name : {"UTF-8", "EUC-JP", "ANSI_X3.4-1968", ""}) {
        EXPECT_FALSE(platform::shows_cp932(name)) << name;
    }
}

}  // namespace
