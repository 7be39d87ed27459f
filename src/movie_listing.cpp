// SPDX-License-Identifier: MIT
#include "movie_listing.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "spelling_key.h"

namespace {

// Files that Windows, Explorer and macOS put in folders of their own accord;
// a folder holding only these holds no video.
constexpr std::array<std::string_view, 3> SYSTEM_FILES{"desktop.ini", "thumbs.db", ".ds_store"};

bool is_system_file(std::string_view name) {
    return std::any_of(SYSTEM_FILES.begin(), SYSTEM_FILES.end(), [&](std::string_view file) {
        return std::equal(name.begin(), name.end(), file.begin(), file.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    });
}

// Sorted for lookups; nothing at all kept from a listing that failed part
// way, which must answer no name.
void settle(std::vector<std::uint64_t>& hashes, bool complete) {
    if (!complete) {
        std::vector<std::uint64_t>().swap(hashes);
        return;
    }
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

}  // namespace

std::optional<std::string> key_of_file_name(std::string_view name) {
    if (std::optional<std::string> key = spelling_key(name)) {
        return key;
    }
    std::optional<std::string> utf8 = platform::cp932_to_utf8(name);
    return utf8 ? spelling_key(*utf8) : std::nullopt;
}

MovieListing::MovieListing(const platform::Directory& movie) {
    complete_ = platform::list_names(
        movie, [this](std::string_view name, platform::NameKind kind) { add(name, kind); });
    settle(files_, complete_);
    settle(unsure_, complete_);
}

void MovieListing::add(std::string_view name, platform::NameKind kind) {
    if (!is_system_file(name)) {
        ++names_;
    }
    // A folder is no video, whatever it is called.
    if (kind == platform::NameKind::directory) {
        return;
    }
    if (std::optional<std::string> key = key_of_file_name(name)) {
        (kind == platform::NameKind::not_a_directory ? files_ : unsure_)
            .push_back(spelling_hash(*key));
    }
}

MovieListing::Listed MovieListing::look_up(std::string_view key) const {
    const std::uint64_t hash = spelling_hash(key);
    if (std::binary_search(files_.begin(), files_.end(), hash)) {
        return Listed::file;
    }
    return std::binary_search(unsure_.begin(), unsure_.end(), hash) ? Listed::unsure
                                                                    : Listed::absent;
}

PicListing::PicListing(const platform::Directory& pic) {
    complete_ = platform::list_names(pic, [this](std::string_view name, platform::NameKind) {
        hashes_.push_back(spelling_hash(name));
    });
    settle(hashes_, complete_);
}

bool PicListing::may_hold(std::string_view name) const {
    return !complete_ || std::binary_search(hashes_.begin(), hashes_.end(), spelling_hash(name));
}
