// SPDX-License-Identifier: MIT
// The spelling key of a file name: one string for all the ways a name may be
// spelled on disk and in the list. A video whose file is named in NFD (as
// macOS stores names), with a JIS variant of a CP932 character (〜 as
// U+301C rather than U+FF5E), or in another letter case must still be found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The spelling key of a file name given as UTF-8; nothing when `utf8` is not
// valid UTF-8 (or the system cannot normalize it). Two names have the same
// key when they are equal up to Unicode NFC, the variant characters and
// letter case. Keys compare only with keys made on the same platform. Safe to
// call from several threads at once.
std::optional<std::string> spelling_key(std::string_view utf8);

// How a name's own bytes can stand for its key, decided from the bytes
// alone, so that a listing keeps, and an entry looks up, the hash of the
// bytes without computing a key at all:
// - utf8: UTF-8 that is its own key (ASCII without capitals, kana, kanji);
// - cp932: no UTF-8, and CP932 whose every character keeps its spelling and
//   has no other code in CP932 (no capitals, no voiced kana, no variant
//   characters): the name's key, written in CP932, gives these bytes back;
// - none: the key must be computed.
enum class AsItIs { none, utf8, cp932 };
AsItIs taken_as_it_is(std::string_view name);

// A 64-bit hash of a key.
std::uint64_t spelling_hash(std::string_view key);

// The one character that stands for `code_point` and its variants in a key:
// the character CP932 decodes to on Windows (U+FF5E for U+301C WAVE DASH,
// U+005C for U+00A5 YEN SIGN, ...). Any other code point is itself.
char32_t unified_variant(char32_t code_point);

// Whether no step of the key changes `code_point` and nothing next to it can
// change it: such a character is its own key without asking the library.
bool keeps_its_spelling(char32_t code_point);
