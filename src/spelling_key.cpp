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

}  // namespace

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
