// SPDX-License-Identifier: MIT
#include "thumbnail_names.h"

#include <algorithm>
#include <utility>

#include "file_names.h"

namespace {

// Bytes 0xA0 to 0xDF are left out because CP932's half-width katakana there are single bytes with
// no trail byte.
constexpr bool is_cp932_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

std::string with_slashes(std::string_view stored_name) {
    std::string name(stored_name);
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The trail byte is skipped because it may equal a backslash: 83 5C 5C becomes 83 5C 2F. A
        // lead byte at the very end just ends the loop.
        if (is_cp932_lead_byte(static_cast<unsigned char>(name[i]))) {
            ++i;
        } else if (name[i] == '\\') {
            name[i] = '/';
        }
    }
    return name;
}

std::string thumbnail_name(std::string_view name) {
    return std::string(name) + std::string(THUMBNAIL_SUFFIX);
}

void add_new(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
    }
}

// Works on the slashed form, so "..\x" and a leading backslash are caught too. An empty name is
// not refused here.
bool is_refused_name(std::string_view stored_name) {
    const std::string path = with_slashes(stored_name);
    if (path.empty()) {
        return false;
    }
    if (path.front() == '/' || path.find(':') != std::string::npos ||
        path.find('\0') != std::string::npos) {
        return true;
    }
    // Compares whole parts, so "a..b" passes. For "a/.." the parts are 0 to 1 and 2 to 4, where
    // min() turns npos into the size; start then becomes 5 and ends the loop.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (std::string_view(path).substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::vector<std::string> thumbnails_of(const PicListing* pic_names, std::string_view name,
                                       NameEscapes unlisted_escapes) {
    const std::string plain = with_slashes(name);
    if (is_refused_name(name) || !is_plain_name(plain)) {
        return {};
    }
    // An incomplete listing is not searched and does not narrow the spellings, but its escapes
    // still apply.
    const bool listed = pic_names && pic_names->complete();
    const NameEscapes escapes = pic_names ? pic_names->escapes() : unlisted_escapes;
    const std::vector<std::string> spellings =
        name_readings(plain, listed ? pic_names->held_names() : HeldNames::unknown);
    std::vector<std::string> thumbnails;
    // The keys pic lists a name of, and the spellings it may hold unlisted
    // with their keys: a key the listing shows is not asked for again under
    // a spelling it does not show, which on a share costs a round trip each.
    std::vector<std::string> listed_keys;
    std::vector<std::pair<std::string, std::optional<std::string>>> unlisted;
    // Goes through the readings without pic's limit, so that a listed name can match by key;
    // `spellings` only limits which unlisted ones are kept.
    for (const std::string& reading : name_readings(plain)) {
        const std::string thumbnail = thumbnail_name(reading);
        std::optional<std::string> key = key_of_file_name(thumbnail);
        const std::vector<std::string> in_pic =
            listed && key ? pic_names->spelled(*key, thumbnail) : std::vector<std::string>();
        for (const std::string& spelled : in_pic) {
            add_new(thumbnails, spelled);
        }
        // A non-empty in_pic implies that key has a value, so it can be dereferenced.
        if (!in_pic.empty()) {
            listed_keys.push_back(std::move(*key));
        } else if (std::find(spellings.begin(), spellings.end(), reading) != spellings.end()) {
            unlisted.emplace_back(escaped(thumbnail, escapes), std::move(key));
        }
    }
    // Runs after the loop above because a later reading can still add a key to listed_keys. A
    // spelling without a key cannot be compared and is kept.
    for (auto& [thumbnail, key] : unlisted) {
        if (!key || std::find(listed_keys.begin(), listed_keys.end(), *key) == listed_keys.end()) {
            add_new(thumbnails, std::move(thumbnail));
        }
    }
    return thumbnails;
}
