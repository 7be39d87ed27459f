// SPDX-License-Identifier: MIT
// CP932 (Shift_JIS as Windows has it) and Unicode, by the table compiled in
// from the build machine's iconv: the program needs no iconv module to read
// the list's names or to show its messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cp932 {

inline bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

inline bool is_trail_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The character at the start of some CP932 bytes.
struct Character {
    enum class Kind { character, incomplete, invalid };
    Kind kind;
    char32_t code_point;  // For a character.
    std::size_t length;   // The bytes it takes; of an invalid one, the bytes to pass over.
};

// The first character of `bytes`, which are not empty. A lead byte at the end
// is incomplete; a pair that is no character is passed over whole when its
// second byte is a trail byte, else its lead byte alone.
Character first_character(std::string_view bytes);

// The CP932 bytes of `code_point`, as iconv converts it; nothing when CP932
// has no such character.
std::optional<std::string> from_code_point(char32_t code_point);

// The UTF-8 bytes of `code_point`.
std::string utf8_of(char32_t code_point);
// The same, added to the end of `output`.
void append_utf8(char32_t code_point, std::string& output);

// How many of the first bytes of `bytes` are ASCII characters that CP932
// reads as themselves and writes back as themselves: in CP932 and in UTF-8
// alike those bytes are their own text.
std::size_t ascii_prefix(std::string_view bytes);

// `bytes` in UTF-8; nothing when any of them is no CP932 character.
std::optional<std::string> to_utf8(std::string_view bytes);

// `utf8` in CP932, with `replacement` for each character CP932 does not have
// and each byte that is not UTF-8.
std::string from_utf8(std::string_view utf8, char replacement);

}  // namespace cp932
