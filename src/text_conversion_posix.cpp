// SPDX-License-Identifier: MIT
// Text on POSIX: names are bytes, CP932 by the compiled-in table, Unicode by
// utf8proc.
#include <utf8proc.h>

#include <vector>

#include "cp932.h"
#include "text_conversion.h"

namespace platform {

const bool names_are_bytes = true;
const std::string_view path_separators = "/";
const std::string_view path_syntax("/\0", 2);

std::string utf8_to_cp932(std::string_view utf8) {
    return cp932::from_utf8(utf8, '?');
}

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    return cp932::to_utf8(bytes);
}

std::vector<std::string> text_readings(std::string_view stored_name) {
    std::optional<std::string> utf8 = cp932_to_utf8(stored_name);
    if (!utf8) {
        return {};
    }
    return {std::move(*utf8)};
}

bool is_utf8(std::string_view bytes) {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(at, left, &code_point);
        if (length <= 0) {
            return false;
        }
        at += length;
        left -= length;
    }
    return true;
}

namespace {

constexpr auto KEY_OPTIONS =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);

utf8proc_int32_t unify_code_point(utf8proc_int32_t code_point, void* unify) {
    return static_cast<utf8proc_int32_t>(
        (*static_cast<CodePointMap*>(unify))(static_cast<char32_t>(code_point)));
}

}  // namespace

std::optional<std::string> normalized_folded(std::string_view utf8, CodePointMap unify) {
    // What utf8proc_map does, in a buffer each thread keeps, so that a name
    // costs one decomposition and no allocation but its key's. The code
    // points are encoded over themselves, with room for a terminator.
    thread_local std::vector<utf8proc_int32_t> buffer(256);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
    for (;;) {
        const auto room = static_cast<utf8proc_ssize_t>(buffer.size());
        utf8proc_ssize_t length = utf8proc_decompose_custom(bytes, size, buffer.data(), room,
                                                            KEY_OPTIONS, unify_code_point, &unify);
        if (length < 0) {
            return std::nullopt;
        }
        if (length < room) {
            utf8proc_ssize_t encoded = utf8proc_reencode(buffer.data(), length, KEY_OPTIONS);
            if (encoded < 0) {
                return std::nullopt;
            }
            return std::string(reinterpret_cast<const char*>(buffer.data()),
                               static_cast<std::size_t>(encoded));
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
}

}  // namespace platform
