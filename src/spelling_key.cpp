// SPDX-License-Identifier: MIT
#include "spelling_key.h"

#include <functional>

#include "text_conversion.h"

namespace {

// The kana that carry a sound mark decompose into the plain kana and U+3099
// or U+309A, so they are left to the library. Their katakana lie 0x60 above.
constexpr std::u32string_view VOICED_HIRAGANA =
    U"がぎぐげござじずぜぞだぢづでどばぱびぴぶぷべぺぼぽゔ";
constexpr char32_t KATAKANA_TO_HIRAGANA = U'ァ' - U'ぁ';

bool is_plain_kana(char32_t c) {
    if ((c >= U'ァ' && c <= U'ヶ') || c == U'ヽ') {
        c -= KATAKANA_TO_HIRAGANA;
    }
    return ((c >= U'ぁ' && c <= U'ゖ') || c == U'ゝ') &&
           VOICED_HIRAGANA.find(c) == std::u32string_view::npos;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Whether the name is its own key: every character keeps its spelling. Only
// ASCII and three-byte sequences can, so nothing else is decoded here; what
// is not valid UTF-8 is left to the library to refuse.
bool is_its_own_key(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t at = 0;
    while (at < size) {
        char32_t c = bytes[at];
        if (c < 0x80) {
            at += 1;
        } else if ((c & 0xF0) == 0xE0 && size - at >= 3 && is_continuation(bytes[at + 1]) &&
                   is_continuation(bytes[at + 2])) {
            c = ((c & 0x0F) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) | (bytes[at + 2] & 0x3Fu);
            // Below U+0800 a three-byte form is overlong, which is no UTF-8.
            if (c < 0x800) {
                return false;
            }
            at += 3;
        } else {
            return false;
        }
        if (!keeps_its_spelling(c)) {
            return false;
        }
    }
    return true;
}

// The code point of a kana of CP932's hiragana and katakana rows; 0 for
// any other pair. Both rows lie in Unicode's order, the katakana row
// skipping the trail byte 0x7F.
char32_t cp932_kana(unsigned char lead, unsigned char trail) {
    if (lead == 0x82 && trail >= 0x9F && trail <= 0xF1) {
        return U'ぁ' + (trail - 0x9Fu);
    }
    if (lead == 0x83 && trail >= 0x40 && trail <= 0x96 && trail != 0x7F) {
        return U'ァ' + (trail - 0x40u) - (trail > 0x7F ? 1u : 0u);
    }
    return 0;
}

// The punctuation of CP932's first row that keeps its spelling:
// 、。・ー「」『』【】.
bool is_plain_cp932_punctuation(unsigned char lead, unsigned char trail) {
    constexpr std::string_view TRAILS = "\x41\x42\x45\x5B\x75\x76\x77\x78\x79\x7A";
    return lead == 0x81 && TRAILS.find(static_cast<char>(trail)) != std::string_view::npos;
}

// Whether the pair is a kanji of JIS levels 1 and 2: one code each, all of
// them unified ideographs. Level 1 ends at 0x9872, level 2 starts at 0x989F
// and ends at 0xEAA4.
bool is_jis_kanji(unsigned char lead, unsigned char trail) {
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) {
        return false;
    }
    if (lead == 0x88) {
        return trail >= 0x9F;
    }
    if (lead == 0x98) {
        return trail <= 0x72 || trail >= 0x9F;
    }
    if (lead == 0xEA) {
        return trail <= 0xA4;
    }
    return (lead >= 0x89 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xE9);
}

bool keeps_its_spelling_in_cp932(unsigned char lead, unsigned char trail) {
    const char32_t kana = cp932_kana(lead, trail);
    return (kana != 0 && keeps_its_spelling(kana)) || is_plain_cp932_punctuation(lead, trail) ||
           is_jis_kanji(lead, trail);
}

// Whether every character is ASCII that keeps its spelling or a CP932 pair
// that does; and whether the first byte past ASCII can start no UTF-8 (the
// bytes 0x80 to 0xBF only continue a character), so the name is surely no
// UTF-8.
struct Cp932Scan {
    bool keeps_spelling = true;
    bool surely_not_utf8 = false;
};

Cp932Scan scan_cp932(std::string_view name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    Cp932Scan scan;
    bool past_ascii = false;
    for (std::size_t at = 0; at < name.size();) {
        if (bytes[at] < 0x80) {
            if (!keeps_its_spelling(bytes[at])) {
                return {false, false};
            }
            at += 1;
            continue;
        }
        if (at + 1 == name.size() || !keeps_its_spelling_in_cp932(bytes[at], bytes[at + 1])) {
            return {false, false};
        }
        if (!past_ascii) {
            scan.surely_not_utf8 = bytes[at] < 0xC0;
            past_ascii = true;
        }
        at += 2;
    }
    return scan;
}

}  // namespace

AsItIs taken_as_it_is(std::string_view name) {
    if (is_its_own_key(name)) {
        return AsItIs::utf8;
    }
    const Cp932Scan scan = scan_cp932(name);
    if (scan.keeps_spelling && (scan.surely_not_utf8 || !platform::is_utf8(name))) {
        return AsItIs::cp932;
    }
    return AsItIs::none;
}

std::optional<std::string> spelling_key(std::string_view utf8) {
    // Most names need nothing: the library costs far more than this scan.
    if (is_its_own_key(utf8)) {
        return std::string(utf8);
    }
    return platform::normalized_folded(utf8, unified_variant);
}

std::uint64_t spelling_hash(std::string_view key) {
    const std::hash<std::string_view> hash;
    const std::uint64_t whole = hash(key);
    if constexpr (sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        return whole;
    } else {
        // A 32-bit system's std::hash has 32 bits: the other 32 come from the
        // key's two halves, one of which differs wherever two keys differ.
        const std::size_t half = key.size() / 2;
        const std::uint64_t halves =
            hash(key.substr(0, half)) ^ (hash(key.substr(half)) * std::size_t{0x9E3779B9});
        return (halves << 32) | whole;
    }
}

char32_t unified_variant(char32_t code_point) {
    switch (code_point) {
        case U'\u301C':  // WAVE DASH
            return U'\uFF5E';
        case U'\u2016':  // DOUBLE VERTICAL LINE
            return U'\u2225';
        case U'\u2212':  // MINUS SIGN
            return U'\uFF0D';
        case U'\u00A2':  // CENT SIGN
            return U'\uFFE0';
        case U'\u00A3':  // POUND SIGN
            return U'\uFFE1';
        case U'\u00AC':  // NOT SIGN
            return U'\uFFE2';
        // JIS X 0201 puts the yen sign and the overline where ASCII has the
        // backslash and the tilde.
        case U'\u00A5':
            return U'\\';
        case U'\u203E':
            return U'~';
        default:
            return code_point;
    }
}

bool keeps_its_spelling(char32_t code_point) {
    // Printable ASCII but the capitals, which fold.
    if (code_point < 0x80) {
        return code_point >= U' ' && code_point != 0x7F &&
               !(code_point >= U'A' && code_point <= U'Z');
    }
    // The CJK punctuation from 、 to 〛 (not U+3000, which has a
    // compatibility decomposition), the kana without sound marks, and the
    // unified ideographs: not those of the compatibility block, which
    // decompose into them.
    return (code_point >= U'、' && code_point <= U'〛') || is_plain_kana(code_point) ||
           code_point == U'・' || code_point == U'ー' ||
           (code_point >= 0x3400 && code_point <= 0x4DBF) ||
           (code_point >= 0x4E00 && code_point <= 0x9FFF);
}
