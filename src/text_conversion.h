// SPDX-License-Identifier: MIT
// How the system spells names, and the conversions between the list's
// CP932, UTF-8 and the system's Unicode steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// --- How the system spells names, for file_names.cpp.

// Whether the system names files by their bytes (POSIX), so that the
// stored bytes are a spelling of their own, rather than by characters
// (Windows, UTF-16), each spelling then a reading of the bytes as text.
extern const bool names_are_bytes;

// The characters that separate the names of a path: "/"; "\\" and "/" on
// Windows.
extern const std::string_view path_separators;

// The characters no plain file name may hold: the separators and NUL, and on
// Windows ':' (a drive or a stream).
extern const std::string_view path_syntax;

// The stored name's CP932 bytes as UTF-8; nothing where they are no CP932.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

// The readings of a stored name as text, as UTF-8, without repeats: as
// CP932 (the list's own), and on Windows as the ANSI code page too where
// that is another one. A reading that cannot be carried is left out.
std::vector<std::string> text_readings(std::string_view stored_name);

// Whether `bytes` are valid UTF-8.
bool is_utf8(std::string_view bytes);

// UTF-8 text (the tool's own messages) as CP932 bytes; '?' for a character
// that CP932 lacks.
std::string utf8_to_cp932(std::string_view utf8);

// --- Spelling keys: the Unicode steps of spelling_key.cpp, done by the
// system's library (utf8proc on POSIX, the Win32 API on Windows).

using CodePointMap = char32_t (*)(char32_t);

// `utf8` with each code point put through `unify`, then in Unicode NFC, then
// case-folded, as UTF-8; nothing when `utf8` is not valid UTF-8 or the
// library cannot normalize it. The fold is Unicode case folding on POSIX; on
// Windows the invariant locale's upper case, as Windows matches file names,
// with A-Z then written as a-z. Safe to call from several threads at once.
std::optional<std::string> normalized_folded(std::string_view utf8, CodePointMap unify);

}  // namespace platform
