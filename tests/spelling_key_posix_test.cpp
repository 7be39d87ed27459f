// SPDX-License-Identifier: MIT
// The spelling key on POSIX against utf8proc itself: the shortcut against
// utf8proc's tables, the key's library path against utf8proc_map_custom.
#include <utf8proc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "spelling_key.h"
#include "text_conversion.h"

namespace {

// utf8proc 2.9 packs comb_index into other fields; what is read here is 2.8's.
static_assert(UTF8PROC_VERSION_MAJOR == 2 && UTF8PROC_VERSION_MINOR == 8,
              "check the composition fields of utf8proc_property_t again");

constexpr auto KEY_OPTIONS =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);

utf8proc_int32_t unify(utf8proc_int32_t code_point, void*) {
    return static_cast<utf8proc_int32_t>(unified_variant(static_cast<char32_t>(code_point)));
}

// What utf8proc_map_custom makes of `utf8` with the key's steps.
std::optional<std::string> mapped(std::string_view utf8) {
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t length = utf8proc_map_custom(
        reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
        static_cast<utf8proc_ssize_t>(utf8.size()), &result, KEY_OPTIONS, unify, nullptr);
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(result, &std::free);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

std::string utf8_of(char32_t code_point) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t length =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// utf8proc composes Hangul by arithmetic, outside its tables.
bool is_hangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

// Why a step of the key could change `c`, or `c` change its neighbour;
// nothing when no step touches it.
const char* part_in_the_steps(char32_t c) {
    const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
    if (property->combining_class != 0) {
        return "a combining class";
    }
    if (property->decomp_seqindex != UINT16_MAX) {
        return "a decomposition";
    }
    if (property->casefold_seqindex != UINT16_MAX) {
        return "a case folding";
    }
    // 2.8 marks what can follow a starter in a composition with the top bit.
    if (property->comb_index != UINT16_MAX && property->comb_index >= 0x8000) {
        return "the second place of a composition";
    }
    if (is_hangul(c)) {
        return "Hangul";
    }
    if (unified_variant(c) != c) {
        return "a variant";
    }
    if (mapped(utf8_of(c)) != utf8_of(c)) {
        return "a change by utf8proc_map";
    }
    return nullptr;
}

TEST(SpellingKeyShortcut, NoCodePointItTakesHasAPartInTheKeysSteps) {
    std::string parts;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char* part = keeps_its_spelling(c) ? part_in_the_steps(c) : nullptr;
        if (part) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            parts += std::string(code) + " has " + part + "\n";
        }
    }
    EXPECT_EQ(parts, "");
}

TEST(SpellingKeyLibrary, KeysAsUtf8procMapCustomDoes) {
    // Longer than the buffer a thread starts with, in code points.
    std::string long_nfd;
    for (int i = 0; i < 200; ++i) {
        long_nfd += "ト\u3099A";
    }
    const std::string names[] = {
        "",         "Clip.FLV",     "ト\u3099.flv", "Stra\u00DFe", "\u1100\u1161\u11A8",
        "\u212B",   "\u301C",       "\u00A5",       long_nfd,      std::string("a\0b", 3),
        "clip\xFF", "\xED\xA0\x80",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(platform::normalized_folded(name, unified_variant), mapped(name))
            << testing::PrintToString(name);
    }
}

}  // namespace
