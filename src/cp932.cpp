// SPDX-License-Identifier: MIT
#include "cp932.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace cp932 {

namespace {

// Lies above U+10FFFF, the last Unicode code point, so a table entry holding it can't be mistaken
// for a character.
constexpr char32_t NONE = 0xFFFFFFFF;

struct Cp932Code {
    char32_t code_point;
    std::uint16_t code;  // One byte below 0x100, else the lead byte then the trail byte.
};

#include "cp932_table.inc"

constexpr unsigned char FIRST_TRAIL = 0x40;

char32_t pair_code_point(unsigned char lead, unsigned char trail) {
    if (!is_lead_byte(lead) || !is_trail_byte(trail)) {
        return NONE;
    }
    // The two lead ranges are packed into consecutive rows: 0x81 to 0x9F give rows 0 to 30, and
    // 0xE0 to 0xFC go on with rows 31 to 59. The check above keeps the gap between them from
    // reaching the subtraction.
    const std::size_t row = lead <= 0x9F ? lead - 0x81U : lead - 0xE0U + 31U;
    return DOUBLE_BYTE[row][trail - FIRST_TRAIL];
}

}  // namespace

std::string utf8_of(char32_t code_point) {
    std::string utf8;
    append_utf8(code_point, utf8);
    return utf8;
}

void append_utf8(char32_t code_point, std::string& output) {
    std::array<utf8proc_uint8_t, 4> buffer;
    // At most four bytes and no terminator are written, so the returned length alone says how much
    // of the buffer counts; it is 0 for a value above U+10FFFF, which then adds nothing.
    utf8proc_ssize_t length =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer.data());
    output.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

namespace {

// The bytes below 0x80 that CP932 reads as the ASCII character of their
// value and writes back as that byte, found once from the tables.
const std::array<bool, 0x80> SAME_AS_ASCII = [] {
    std::array<bool, 0x80> same{};
    for (char32_t byte = 0; byte < 0x80; ++byte) {
        // Both directions must agree; a code point without CP932 bytes gives an empty optional,
        // which equals no string, so its byte is left out.
        same[byte] = SINGLE_BYTE[byte] == byte &&
                     from_code_point(byte) == std::string(1, static_cast<char>(byte));
    }
    return same;
}();

}  // namespace

std::size_t ascii_prefix(std::string_view bytes) {
    std::size_t length = 0;
    while (length < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[length]);
        // The range test comes first because the table has only 0x80 elements. It also ends the
        // run before any lead byte, so a trail byte in the ASCII range is not taken for text.
        if (byte >= 0x80 || !SAME_AS_ASCII[byte]) {
            break;
        }
        ++length;
    }
    return length;
}

Character first_character(std::string_view bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (SINGLE_BYTE[first] != NONE) {
        return {Character::Kind::character, SINGLE_BYTE[first], 1};
    }
    if (!is_lead_byte(first)) {
        return {Character::Kind::invalid, 0, 1};
    }
    if (bytes.size() == 1) {
        return {Character::Kind::incomplete, 0, 1};
    }
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (char32_t code_point = pair_code_point(first, second); code_point != NONE) {
        return {Character::Kind::character, code_point, 2};
    }
    // After 0x81, an LF is no trail byte, so only the lead is passed over and the LF is still read
    // as itself.
    return {Character::Kind::invalid, 0, is_trail_byte(second) ? 2U : 1U};
}

std::optional<std::string> from_code_point(char32_t code_point) {
    // The binary search relies on the table being sorted by ascending code point.
    const auto* found = std::lower_bound(
        std::begin(FROM_UNICODE), std::end(FROM_UNICODE), code_point,
        [](const Cp932Code& entry, char32_t wanted) { return entry.code_point < wanted; });
    if (found == std::end(FROM_UNICODE) || found->code_point != code_point) {
        return std::nullopt;
    }
    if (found->code < 0x100) {
        return std::string(1, static_cast<char>(found->code));
    }
    // Lead byte first: 0x82A0 becomes 0x82, 0xA0.
    return std::string{static_cast<char>(found->code >> 8), static_cast<char>(found->code & 0xFF)};
}

std::optional<std::string> to_utf8(std::string_view bytes) {
    std::string output;
    // Two CP932 bytes mostly become three in UTF-8; this is only a first guess, and the string
    // grows where single bytes become three.
    output.reserve(bytes.size() * 3 / 2);
    while (!bytes.empty()) {
        Character character = first_character(bytes);
        if (character.kind != Character::Kind::character) {
            return std::nullopt;
        }
        append_utf8(character.code_point, output);
        bytes.remove_prefix(character.length);
    }
    return output;
}

std::string from_utf8(std::string_view utf8, char replacement) {
    std::string output;
    while (!utf8.empty()) {
        utf8proc_int32_t code_point = 0;
        utf8proc_ssize_t length =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                             static_cast<utf8proc_ssize_t>(utf8.size()), &code_point);
        std::optional<std::string> bytes;
        if (length > 0) {
            bytes = from_code_point(static_cast<char32_t>(code_point));
        }
        output += bytes ? *bytes : std::string(1, replacement);
        // A malformed byte is skipped singly, so the loop always advances and decoding resumes at
        // the very next byte.
        utf8.remove_prefix(length > 0 ? static_cast<std::size_t>(length) : 1U);
    }
    return output;
}

}  // namespace cp932
