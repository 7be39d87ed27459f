// SPDX-License-Identifier: MIT
#include "messages.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

// Checks stored message texts against their CP932 conversion, and then what format_message() makes
// of numbers, modes and names. Expected texts are written in UTF-8 and converted by to_cp932()
// before comparing.
TEST(Messages, EveryTextIsStoredAsItsCp932Bytes) {
    for (const Message* message : all_messages()) {
        EXPECT_EQ(to_cp932(message->text), message->bytes()) << message->text;
    }
}

TEST(Messages, NumberIsInsertedInDecimal) {
    EXPECT_EQ(format_message(MSG_ENTRY_COUNT, 3),
              to_cp932("リストから読み取れるファイルの数 : 3\n\n"));
    EXPECT_EQ(format_message(MSG_LINE_DELETED, -12),
              to_cp932("-12行目のリストを削除しました。\n\n"));
}

TEST(Messages, TwoNumbersFillTheirPlacesInOrder) {
    const std::string text = format_message(MSG_BACKUP_KEPT, 12, 7);
    // Position 0 means the text starts with the first number.
    EXPECT_EQ(text.find(to_cp932("12件の項目を除きました。")), 0U);
    EXPECT_NE(text.find(to_cp932("サムネイル 7 個")), std::string::npos);
    EXPECT_EQ(text.find("%d"), std::string::npos);
}

// Modes are octal with four digits, as chmod takes them; a "%o" in the
// name is the name's own.
TEST(Messages, ModesAreInsertedInOctalAfterTheName) {
    // 0640 needs its leading zero padded in; 04755 fills four digits already.
    const std::string text = format_message(MSG_MODE_NOT_KEPT, "a%o.bak", 0640, 04755);
    EXPECT_EQ(text.find(to_cp932("a%o.bak のモードを元のリストと同じ 0640 にできませんでした。")),
              0U);
    EXPECT_NE(text.find(to_cp932("ファイルシステムが 4755 にしています。")), std::string::npos);
}

TEST(Messages, NameIsInsertedAsBytesBetweenTheBrackets) {
    EXPECT_EQ(format_message(MSG_VIDEO_MISSING, "clip.flv"),
              to_cp932("「clip.flv」の存在が確認できませんでした。\n"));
}

TEST(Messages, NameIsNeverReadAsAFormat) {
    // The length is given because the name holds a zero byte, where a plain literal would end. Its
    // last character ends in the byte of a backslash.
    const std::string name("%s%d%n\0\x95\\", 9);
    // The name is joined on unconverted, since its bytes must come through unchanged.
    const std::string expected = to_cp932("現在読み取ったファイル名 : ") + name + "\n\n";
    EXPECT_EQ(format_message(MSG_CURRENT_NAME, name), expected);
}

}  // namespace
