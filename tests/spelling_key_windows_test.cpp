// SPDX-License-Identifier: MIT
// The spelling key's shortcut against the Win32 API, over every code point
// it takes, not only those of CP932.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "spelling_key.h"
#include "text_conversion.h"

namespace {

std::string utf8_of(wchar_t unit) {
    char bytes[4];
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, &unit, 1, bytes,
                                           sizeof bytes, nullptr, nullptr);
    return std::string(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
}

TEST(SpellingKeyShortcut, EveryCodePointItTakesIsItsOwnKeyByTheSystem) {
    std::string changed;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!keeps_its_spelling(c)) {
            continue;
        }
        // One UTF-16 unit each, which is what is converted here.
        ASSERT_LT(c, 0x10000u);
        const std::string name = utf8_of(static_cast<wchar_t>(c));
        if (name.empty() || platform::normalized_folded(name, unified_variant) != name) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X\n", static_cast<unsigned>(c));
            changed += code;
        }
    }
    EXPECT_EQ(changed, "");
}

}  // namespace
