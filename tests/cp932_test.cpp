// SPDX-License-Identifier: MIT
// The compiled-in CP932 table against the system's iconv, on every code.
#include "cp932.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

// What iconv makes of `bytes`: the converted text, or the errno that stopped it.
struct IconvResult {
    // Empty when iconv refused the input, which is different from a conversion that gave an empty
    // string; error is 0 whenever text is set.
    std::optional<std::string> text;
    int error = 0;
};

// Opens a new descriptor for each call, so no conversion state carries over from one input to the
// next. Refused input yields no text at all, even if a valid beginning had already been converted.
IconvResult by_iconv(const char* to, const char* from, std::string_view bytes) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    // Room for four output bytes per input byte plus four spare, so two bytes get a buffer of 12
    // and E2BIG is not among the errors to expect.
    std::string output(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    // Saved before iconv_close, which may change errno.
    const int error = errno;
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        return {std::nullopt, error};
    }
    // iconv lowers out_left as it writes, so the difference is the number of bytes produced.
    output.resize(output.size() - out_left);
    return {output, 0};
}

std::string hex(std::string_view bytes) {
    std::string text;
    for (char byte : bytes) {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        // Without the cast, a byte such as 0x87 could be negative where char is signed and index
        // outside DIGITS.
        text += DIGITS[static_cast<unsigned char>(byte) >> 4];
        text += DIGITS[static_cast<unsigned char>(byte) & 0x0F];
    }
    return text;
}

std::string two_bytes(int first, int second) {
    // The braces build the string from its two characters, so a second byte of 0 is kept.
    return {static_cast<char>(first), static_cast<char>(second)};
}

TEST(Cp932Table, ReadsEverySingleByteAsIconvDoes) {
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::string bytes(1, static_cast<char>(byte));
        const IconvResult expected = by_iconv("UTF-8", "CP932", bytes);
        // Both sides are optionals: they match if both refuse the byte or both give the same text.
        EXPECT_EQ(cp932::to_utf8(bytes), expected.text) << hex(bytes);
        // iconv calls a lone lead byte incomplete, any other refused byte invalid.
        const bool incomplete = !expected.text && expected.error == EINVAL;
        EXPECT_EQ(cp932::first_character(bytes).kind == cp932::Character::Kind::incomplete,
                  incomplete)
            << hex(bytes);
    }
}

// The bytes taken as their own text are those iconv reads as the same byte
// in UTF-8 and writes back as that byte in CP932; a run of them ends at the
// first that is not.
TEST(Cp932Table, TakesAsItsOwnTextOnlyWhatIconvGivesBackAsItIs) {
    for (int byte = 0; byte < 0x100; ++byte) {
        const std::string bytes(1, static_cast<char>(byte));
        const bool same = by_iconv("UTF-8", "CP932", bytes).text == bytes &&
                          by_iconv("CP932", "UTF-8", bytes).text == bytes;
        EXPECT_EQ(cp932::ascii_prefix(bytes), same ? 1U : 0U) << hex(bytes);
    }
    EXPECT_EQ(cp932::ascii_prefix("clip_1.flv\x82\xa0.jpg"), 10U);
    EXPECT_EQ(cp932::ascii_prefix(""), 0U);
}

TEST(Cp932Table, ReadsEveryPairAsIconvDoes) {
    int characters = 0;
    // Lower first bytes are complete characters, which the single-byte test covers.
    for (int first = 0x80; first < 0x100; ++first) {
        for (int second = 0; second < 0x100; ++second) {
            const std::string bytes = two_bytes(first, second);
            const IconvResult expected = by_iconv("UTF-8", "CP932", bytes);
            // Stops at the first difference, since a wrong table could otherwise report up to
            // 32768 pairs.
            ASSERT_EQ(cp932::to_utf8(bytes), expected.text) << hex(bytes);
            const cp932::Character character = cp932::first_character(bytes);
            // Some first bytes, such as the half-width katakana, are characters by themselves;
            // their pairs are compared above but not counted here.
            if (character.kind == cp932::Character::Kind::character && character.length == 2) {
                ++characters;
            }
        }
    }
    // JIS X 0208 with the NEC and IBM rows and the user-defined area.
    EXPECT_GT(characters, 9000);
}

TEST(Cp932Table, WritesEveryCharacterBackAsIconvDoes) {
    std::set<char32_t> seen;
    for (int first = 0; first < 0x100; ++first) {
        for (int second = 0x40; second < 0x100; ++second) {
            // For a single-byte character the inner loop builds the same string every time, and
            // the set of seen code points drops the repeats.
            const std::string bytes = first < 0x80 || (first >= 0xA0 && first < 0xE0)
                                          ? std::string(1, static_cast<char>(first))
                                          : two_bytes(first, second);
            const cp932::Character character = cp932::first_character(bytes);
            // The insert runs only for a real character. A code point with two codes is tested
            // once: ≒ is met at 81 E0 and skipped at 87 90.
            if (character.kind != cp932::Character::Kind::character ||
                !seen.insert(character.code_point).second) {
                continue;
            }
            const std::string utf8 = cp932::utf8_of(character.code_point);
            // Compared with iconv's answer instead of the bytes read, because a character with
            // several codes is written back as just one of them.
            EXPECT_EQ(cp932::from_code_point(character.code_point),
                      by_iconv("CP932", "UTF-8", utf8).text)
                << hex(bytes);
        }
    }
}

TEST(Cp932Table, GivesTheNecAndIbmRowsTheirCharacters) {
    struct Case {
        std::string bytes;
        std::string utf8;
        std::string written_back;
    };
    // Three rows do not return to their own bytes: 87 90 becomes 81 E0, ED 40 becomes FA 5C and EE
    // F9 becomes 81 CA.
    const std::vector<Case> cases{
        {"\x87\x40", "①", "\x87\x40"},             // NEC row 13
        {"\x87\x90", "≒", "\x81\xE0"},             // NEC row 13, also in JIS X 0208
        {"\x87\x54", "Ⅰ", "\x87\x54"},             // NEC row 13, also among the IBM extensions
        {"\xED\x40", "纊", "\xFA\x5C"},            // NEC-selected IBM extensions
        {"\xEE\xF9", "￢", "\x81\xCA"},            // NEC-selected IBM extensions
        {"\xFA\x40", "ⅰ", "\xFA\x40"},             // IBM extensions
        {"\xFA\x55", "￤", "\xFA\x55"},            // IBM extensions
        {"\xF0\x40", "\xEE\x80\x80", "\xF0\x40"},  // user-defined area, private use
        {"\x81\x5F", "＼", "\x81\x5F"},
        {"\x5C", "\\", "\x5C"},
        {"\x7E", "~", "\x7E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp932::to_utf8(c.bytes), c.utf8) << hex(c.bytes);
        EXPECT_EQ(cp932::from_utf8(c.utf8, '?'), c.written_back) << hex(c.bytes);
    }
}

TEST(Cp932Table, RefusesWhatIconvRefuses) {
    // The last entry is a lead byte without its trail byte; to_utf8 refuses it like the invalid
    // codes, although first_character reports it as incomplete.
    for (const std::string bytes : {"\x80", "\xA0", "\xFD", "\xFF", "\x85\x40", "\x81\x7F",
                                    "\x81\x30", "\xEB\x40", "\xFC\xFC", "\x81"}) {
        EXPECT_FALSE(cp932::to_utf8(bytes)) << hex(bytes);
        EXPECT_FALSE(by_iconv("UTF-8", "CP932", bytes).text) << hex(bytes);
    }
}

TEST(Cp932Table, ReplacesWhatCp932DoesNotHave) {
    // One mark stands for a whole character, not for each byte: the four bytes of the emoji give a
    // single ?, as do the two of é and the stray 0xFF.
    EXPECT_EQ(cp932::from_utf8("Emoji 😀, café, \xFF.", '?'), "Emoji ?, caf?, ?.");
    EXPECT_EQ(cp932::from_utf8("そのようなファイルはありません", '?'),
              by_iconv("CP932", "UTF-8", "そのようなファイルはありません").text);
}

}  // namespace
