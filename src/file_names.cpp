// SPDX-License-Identifier: MIT
#include "file_names.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "text_conversion.h"

namespace {

bool has_path_syntax(std::string_view name) {
    return name.find_first_of(platform::path_syntax) != std::string_view::npos;
}

bool has_nul(std::string_view name) {
    return name.find('\0') != std::string_view::npos;
}

// The stored bytes themselves, where the system names files by their bytes;
// on Windows, the stored name as CP932 reads it.
std::optional<std::string> as_the_system_reads(std::string_view stored_name) {
    if (platform::names_are_bytes) {
        return std::string(stored_name);
    }
    return platform::cp932_to_utf8(stored_name);
}

// The stored bytes, where names are bytes, and the readings of the name as
// text, in the order and of the kinds a directory holding `held` can have: a
// directory of UTF-8 names cannot hold the raw CP932 bytes (and a share may
// stall on them); one whose listing failed is more likely to hold the
// text's spelling.
std::vector<std::string> readings_for(std::string_view stored_name,
                                      std::vector<std::string> as_text, HeldNames held) {
    if (!platform::names_are_bytes) {
        return as_text;
    }
    std::vector<std::string> readings;
    if (held != HeldNames::utf8_only || platform::is_utf8(stored_name)) {
        readings.emplace_back(stored_name);
    }
    std::erase(as_text, std::string(stored_name));
    readings.insert(held == HeldNames::unknown ? readings.begin() : readings.end(),
                    std::make_move_iterator(as_text.begin()),
                    std::make_move_iterator(as_text.end()));
    return readings;
}

// The spellings of the stored name but those `unfit` for the look. A collection
// made on Windows and reached through a mount keeps CP932 names in the list
// while the files carry the same names in UTF-8, so the readings as text
// are spellings too.
template <typename Unfit>
std::vector<std::string> readings_except(std::string_view stored_name, HeldNames held,
                                         Unfit unfit) {
    if (platform::names_are_bytes && unfit(stored_name)) {
        return {};
    }
    std::vector<std::string> as_text = platform::text_readings(stored_name);
    std::erase_if(as_text, unfit);
    return readings_for(stored_name, std::move(as_text), held);
}

}  // namespace

bool is_plain_name(std::string_view stored_name) {
    // Read as the system reads it, so that the trail byte 0x5C of ソ or 表
    // is no backslash on Windows. A name that nothing reads cannot name a
    // file through the system.
    const std::optional<std::string> read = as_the_system_reads(stored_name);
    if (read && has_path_syntax(*read)) {
        return false;
    }
    return !name_readings(stored_name).empty();
}

std::vector<std::string> name_readings(std::string_view stored_name, HeldNames held) {
    // A spelling that would leave the directory or address a stream is never
    // one of them.
    return readings_except(stored_name, held, has_path_syntax);
}

std::vector<std::string> path_readings(std::string_view stored_name, HeldNames held) {
    // A NUL would end the path early.
    return readings_except(stored_name, held, has_nul);
}

bool leaves_directory(std::string_view path) {
    const std::string_view separators = platform::path_separators;
    if (path.empty() || separators.find(path.front()) != std::string_view::npos) {
        return true;
    }
    // Path syntax other than a separator: a drive or a stream on Windows.
    for (char syntax : platform::path_syntax) {
        if (syntax != '\0' && separators.find(syntax) == std::string_view::npos &&
            path.find(syntax) != std::string_view::npos) {
            return true;
        }
    }
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}
