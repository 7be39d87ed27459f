// SPDX-License-Identifier: MIT
#include "spelling_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "collection.h"
#include "test_platform.h"
#include "text_conversion.h"

namespace {

struct NamePair {
    const char* what;
    std::string_view first;
    std::string_view second;
};

// Names that must be found under each other's spelling. Left out are the
// letters where Unicode case folding (POSIX) and the upper case of Windows
// disagree: ß and ss, ﬁ and fi, ς and σ share a key on POSIX only (Wine's
// upper case leaves ß, ﬁ and ς as they are).
const NamePair SAME_KEY[] = {
    {"ド in NFD and in NFC", "ト\u3099.flv", "ド.flv"},
    {"が in NFD and in NFC", "か\u3099", "が"},
    {"パ in NFD and in NFC", "ハ\u309A", "パ"},
    {"an accent in NFD and in NFC", "cafe\u0301", "caf\u00E9"},
    {"WAVE DASH and FULLWIDTH TILDE", "\u301C", "\uFF5E"},
    {"DOUBLE VERTICAL LINE and PARALLEL TO", "a\u2016b", "a\u2225b"},
    {"MINUS SIGN and FULLWIDTH HYPHEN-MINUS",
     "\u2212"
     "1",
     "\uFF0D"
     "1"},
    {"CENT SIGN and FULLWIDTH CENT SIGN", "\u00A2", "\uFFE0"},
    {"POUND SIGN and FULLWIDTH POUND SIGN", "\u00A3", "\uFFE1"},
    {"NOT SIGN and FULLWIDTH NOT SIGN", "\u00AC", "\uFFE2"},
    {"YEN SIGN and backslash", "100\u00A5", "100\\"},
    {"OVERLINE and tilde",
     "\u203E"
     "backup",
     "~backup"},
    {"letter case", "Clip.FLV", "clip.flv"},
    {"letter case beyond ASCII", "\u00C9T\u00C9", "\u00E9t\u00E9"},
    {"letter case of full-width letters", "\uFF21\uFF22", "\uFF41\uFF42"},
    {"letter case, a variant and NFD in one name", "Clip\u301Cト\u3099.FLV", "clip\uFF5Eド.flv"},
};

// Names that must stay apart: NFC is not NFKC, and case is not width.
const NamePair DIFFERENT_KEY[] = {
    {"full-width and ASCII letters", "\uFF21", "A"},
    {"full-width and ASCII lower-case letters", "\uFF41", "a"},
    {"half-width and full-width katakana", "\uFF76", "カ"},
    {"voiced and plain kana", "ド", "ト"},
    {"a kana and a sound mark that compose to nothing", "ト\u309A", "ド"},
    {"the spacing sound mark, which is no combining mark", "ト\u309B", "ド"},
    {"ideographic space and space", "\u3000", " "},
    {"FULLWIDTH REVERSE SOLIDUS and backslash", "\uFF3C", "\\"},
    {"FULLWIDTH YEN SIGN and YEN SIGN", "\uFFE5", "\u00A5"},
    {"different names", "clip1.flv", "clip2.flv"},
    {"a name and its prefix", "clip.flv", "clip.fl"},
};

const std::string_view NOT_UTF8[] = {
    "\xFF",
    "clip\x80.flv",
    "\x95\x5C\x8E\xA6.flv",  // CP932 表示
    "\xC0\xAF",              // overlong /
    "\xE0\x80\xA0",          // overlong space, in the three-byte form kana take
    "\xED\xA0\x80",          // a surrogate half
    "\xF4\x90\x80\x80",      // above U+10FFFF
    "\xE3\x81",              // あ cut short
    "\xE3\x81"
    "a",
};

TEST(SpellingKey, NamesSpelledDifferentlyShareTheirKey) {
    for (const NamePair& pair : SAME_KEY) {
        std::optional<std::string> first = spelling_key(pair.first);
        ASSERT_TRUE(first) << pair.what;
        EXPECT_EQ(first, spelling_key(pair.second)) << pair.what;
        EXPECT_EQ(spelling_hash(*first), spelling_hash(*spelling_key(pair.second))) << pair.what;
    }
}

TEST(SpellingKey, DifferentNamesHaveDifferentKeys) {
    for (const NamePair& pair : DIFFERENT_KEY) {
        std::optional<std::string> first = spelling_key(pair.first);
        std::optional<std::string> second = spelling_key(pair.second);
        ASSERT_TRUE(first && second) << pair.what;
        EXPECT_NE(*first, *second) << pair.what;
    }
}

TEST(SpellingKey, BytesThatAreNotUtf8HaveNoKey) {
    for (std::string_view bytes : NOT_UTF8) {
        EXPECT_EQ(spelling_key(bytes), std::nullopt) << testing::PrintToString(bytes);
    }
}

TEST(SpellingKey, EmptyNameHasTheEmptyKey) {
    EXPECT_EQ(spelling_key(""), "");
}

// The shortcut taken for names that keep their spelling must agree with the
// library wherever it is taken; elsewhere the key is the library's anyway.
std::string disagreement(std::string_view name) {
    std::optional<std::string> shortcut = spelling_key(name);
    std::optional<std::string> library = platform::normalized_folded(name, unified_variant);
    if (shortcut == library) {
        return std::string();
    }
    return testing::PrintToString(name) + " keyed " + testing::PrintToString(shortcut) +
           ", the library's key " + testing::PrintToString(library) + "\n";
}

bool is_cp932_lead_byte(int byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Every single- and double-byte sequence this platform decodes as CP932.
std::vector<std::string> cp932_characters() {
    std::vector<std::string> characters;
    auto add = [&](std::string bytes) {
        if (std::optional<std::string> utf8 = from_cp932(bytes)) {
            characters.push_back(std::move(*utf8));
        }
    };
    for (int first = 0; first < 256; ++first) {
        add(std::string(1, static_cast<char>(first)));
        for (int second = 0; is_cp932_lead_byte(first) && second < 256; ++second) {
            add({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    return characters;
}

TEST(SpellingKey, EveryCp932CharacterIsKeyedAsTheLibraryKeysIt) {
    const std::vector<std::string> characters = cp932_characters();
    // 7-bit ASCII, the half-width katakana and the JIS and vendor rows.
    ASSERT_GT(characters.size(), 7000u);
    std::string disagreements;
    for (const std::string& c : characters) {
        // Alone, after letters a mark could compose with, and next to itself.
        for (const std::string& name : {c, "e" + c + "か", "ト" + c + c + "x"}) {
            disagreements += disagreement(name);
        }
    }
    EXPECT_EQ(disagreements, "");
}

TEST(SpellingKey, EveryShortByteStringIsKeyedOrRefusedAsTheLibraryDoes) {
    // Every string of one or two bytes, and of three bytes that start as
    // the kana and ideographs do, where the shortcut decodes UTF-8 itself.
    std::string disagreements;
    for (int first = 0; first < 256; ++first) {
        const char lead = static_cast<char>(first);
        disagreements += disagreement(std::string(1, lead));
        for (int second = 0; second < 256; ++second) {
            disagreements += disagreement(std::string{lead, static_cast<char>(second)});
            for (int third = 0; (first & 0xF0) == 0xE0 && third < 256; ++third) {
                disagreements += disagreement(
                    std::string{lead, static_cast<char>(second), static_cast<char>(third)});
            }
        }
    }
    EXPECT_EQ(disagreements, "");
}

TEST(SpellingKey, CommonCharactersTakeTheShortcut) {
    for (char32_t c : std::u32string_view(U"az09_.-~\\ あアン漢々「」・ー")) {
        EXPECT_TRUE(keeps_its_spelling(c)) << static_cast<std::uint32_t>(c);
    }
}

struct AsItIsCase {
    const char* what;
    std::string name;
    AsItIs expected;
};

void PrintTo(const AsItIsCase& test_case, std::ostream* os) {
    *os << test_case.what;
}

class TakenAsItIs : public testing::TestWithParam<AsItIsCase> {};

// Where the verdict says the bytes stand for the key, they must be the key
// (UTF-8) or the key must be their CP932 reading and give them back (CP932).
TEST_P(TakenAsItIs, DecidesFromTheBytesWhetherTheyStandForTheKey) {
    const AsItIsCase& test_case = GetParam();
    EXPECT_EQ(taken_as_it_is(test_case.name), test_case.expected);
    if (test_case.expected == AsItIs::utf8) {
        EXPECT_EQ(spelling_key(test_case.name), test_case.name);
    }
    if (test_case.expected == AsItIs::cp932) {
        const std::optional<std::string> utf8 = platform::cp932_to_utf8(test_case.name);
        ASSERT_TRUE(utf8.has_value());
        EXPECT_EQ(spelling_key(*utf8), *utf8);
        EXPECT_EQ(platform::utf8_to_cp932(*utf8), test_case.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakenAsItIs,
    testing::Values(
        AsItIsCase{"ascii", "clip_2025-08-01.flv", AsItIs::utf8},
        AsItIsCase{"ascii with capitals", "Clip.flv", AsItIs::none},
        AsItIsCase{"utf8 kana and kanji", "夏祭り.flv", AsItIs::utf8},
        AsItIsCase{"utf8 decomposed", "ト\u3099.flv", AsItIs::none},
        AsItIsCase{"cp932 kana and kanji", to_cp932("夏祭り・花火「大会」.flv"), AsItIs::cp932},
        AsItIsCase{"cp932 katakana past 0x7F", to_cp932("ムラサキ.flv"), AsItIs::cp932},
        AsItIsCase{"cp932 with 0x5C as second byte", to_cp932("表示ソフト.flv"), AsItIs::cp932},
        AsItIsCase{"cp932 with capitals", to_cp932("夏Clip.flv"), AsItIs::none},
        AsItIsCase{"cp932 voiced kana", to_cp932("ドラマ.flv"), AsItIs::none},
        AsItIsCase{"cp932 full-width tilde, a variant", to_cp932("夏\uFF5E.flv"), AsItIs::none},
        AsItIsCase{"cp932 full-width letters, which fold", to_cp932("ｃｌｉｐ.flv"), AsItIs::none},
        AsItIsCase{"cp932 half-width katakana", to_cp932("ｸﾘｯﾌﾟ.flv"), AsItIs::none},
        AsItIsCase{"cp932 NEC row 13", to_cp932("\u2460.flv"), AsItIs::none},
        AsItIsCase{"cp932 lead byte at the end", to_cp932("夏") + "\x88", AsItIs::none},
        AsItIsCase{"cp932 pair between the kanji levels", "\x98\x80.flv", AsItIs::none},
        // Ethiopic ሟሟ in UTF-8, which CP932 would read as three kanji: as
        // UTF-8 it is keyed, as every UTF-8 name is.
        AsItIsCase{"utf8 that cp932 could read", "\xE1\x88\x9F\xE1\x88\x9F", AsItIs::none},
        AsItIsCase{"utf8 kanji that cp932 could read", "\xE9\x88\x9F\xE9\x88\x9F", AsItIs::utf8}),
    [](const testing::TestParamInfo<AsItIsCase>& info) { return case_name(info.param.what); });

// Every CP932 pair the scan takes as it is: its reading is its own key, and
// that key written in CP932 is the pair again, so that a listing holding the
// bytes is found by the key of any spelling.
TEST(TakenAsItIs, EveryCp932PairItTakesIsItsOwnKeyAndComesBack) {
    std::string wrong;
    int taken = 0;
    for (int lead = 0x81; lead < 0x100; ++lead) {
        for (int trail = 0x40; trail < 0x100; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            if (taken_as_it_is(pair + "x") != AsItIs::cp932) {
                continue;
            }
            ++taken;
            const std::optional<std::string> utf8 = platform::cp932_to_utf8(pair);
            if (!utf8 || spelling_key(*utf8) != *utf8 || platform::utf8_to_cp932(*utf8) != pair) {
                wrong += testing::PrintToString(pair) + "\n";
            }
        }
    }
    // The kana without sound marks and the 6,355 kanji of JIS levels 1 and 2.
    EXPECT_GT(taken, 6355);
    EXPECT_EQ(wrong, "");
}

// Run under ThreadSanitizer (preset tsan), this shows any state that
// concurrent keys would share.
TEST(SpellingKey, ThreadsAtOnceGetTheKeysOfOneThread) {
    const std::vector<std::string> names = {"clip.flv", "Clip.FLV", "ト\u3099.flv",
                                            "夏祭り2025.flv", "\u301C" + std::string(300, 'A')};
    std::vector<std::optional<std::string>> expected;
    for (const std::string& name : names) {
        expected.push_back(spelling_key(name));
    }
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 200;
    std::latch start(THREADS);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                for (std::size_t i = 0; i < names.size(); ++i) {
                    wrong += spelling_key(names[i]) != expected[i];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
