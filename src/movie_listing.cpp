// SPDX-License-Identifier: MIT
#include "movie_listing.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "folders.h"
#include "spelling_key.h"
#include "text_conversion.h"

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

// A list of many empty lines must not make the listing take memory it never
// uses; past this the vector grows as it must.
constexpr std::size_t MOST_NAMES_MADE_ROOM_FOR = std::size_t{1} << 22;

std::size_t room_for(std::size_t expected_names) {
    return std::min(expected_names, MOST_NAMES_MADE_ROOM_FOR);
}

// Pic's two kinds of hashes in one sorted vector, told apart by the lowest
// bit: 63 bits still make two names' sharing one as good as impossible.
std::uint64_t as_own_key(std::uint64_t hash) {
    return hash & ~std::uint64_t{1};
}

std::uint64_t as_not_utf8(std::uint64_t hash) {
    return hash | 1;
}

HeldNames held_names_of(bool complete, bool any_not_utf8) {
    if (!complete) {
        return HeldNames::unknown;
    }
    return any_not_utf8 ? HeldNames::any : HeldNames::utf8_only;
}

}  // namespace

std::optional<std::string> key_of_file_name(std::string_view name) {
    if (std::optional<std::string> key = spelling_key(name)) {
        return key;
    }
    std::optional<std::string> utf8 = platform::cp932_to_utf8(name);
    return utf8 ? spelling_key(*utf8) : std::nullopt;
}

MovieListing::MovieListing(platform::Folders& disk, const platform::Directory& movie,
                           std::size_t expected_names)
    : MovieListing(disk, movie, name_escapes_of(disk, movie), expected_names) {}

MovieListing::MovieListing(platform::Folders& disk, const platform::Directory& movie,
                           NameEscapes escapes, std::size_t expected_names)
    : escapes_(escapes) {
    files_.reserve(room_for(expected_names));
    list(disk, movie);
}

MovieListing::MovieListing(platform::Folders& disk, const platform::Directory& movie,
                           const MovieListing& known)
    : known_(&known), escapes_(known.escapes_) {
    list(disk, movie);
}

void MovieListing::list(platform::Folders& disk, const platform::Directory& movie) {
    complete_ = disk.list_names(movie, [this](std::string_view name,
                                              platform::NameKind kind) { add(name, kind); })
                    .ok();
    std::vector<std::uint64_t>& untyped_join = any_typed_ ? unsure_ : files_;
    untyped_join.insert(untyped_join.end(), untyped_.begin(), untyped_.end());
    std::vector<std::uint64_t>().swap(untyped_);
    settle(files_, complete_);
    settle(unsure_, complete_);
}

HeldNames MovieListing::held_names() const {
    return held_names_of(complete_, any_not_utf8_);
}

void MovieListing::add(std::string_view listed, platform::NameKind kind) {
    if (!is_system_file(listed)) {
        ++names_;
    }
    any_typed_ = any_typed_ || kind != platform::NameKind::unknown;
    const std::optional<std::uint64_t> hash = hash_of(unescaped(listed, escapes_));
    // A name the system could not carry, or that has no key, may be any
    // entry's video under a spelling only a look finds.
    keyed_every_name_ = keyed_every_name_ && hash && !listed.empty();
    // A folder is no video, whatever it is called.
    if (!hash || kind == platform::NameKind::directory) {
        return;
    }
    if (known_ && std::binary_search(known_->files_.begin(), known_->files_.end(), *hash)) {
        return;
    }
    std::vector<std::uint64_t>& kept = kind == platform::NameKind::not_a_directory ? files_
                                       : kind == platform::NameKind::link          ? unsure_
                                                                                   : untyped_;
    kept.push_back(*hash);
}

std::optional<std::uint64_t> MovieListing::hash_of(const std::string& name) {
    switch (taken_as_it_is(name)) {
        case AsItIs::utf8:
            return spelling_hash(name);
        case AsItIs::cp932:
            any_not_utf8_ = true;
            any_cp932_as_it_is_ = true;
            return spelling_hash(name);
        case AsItIs::none:
            break;
    }
    std::optional<std::string> key = spelling_key(name);
    if (!key) {
        any_not_utf8_ = true;
        key = key_of_file_name(name);
    }
    return key ? std::optional<std::uint64_t>(spelling_hash(*key)) : std::nullopt;
}

bool MovieListing::lists_file_named(std::string_view name) const {
    return std::binary_search(files_.begin(), files_.end(), spelling_hash(name));
}

MovieListing::Listed MovieListing::listed_by_hash(std::uint64_t hash) const {
    if (std::binary_search(files_.begin(), files_.end(), hash)) {
        return Listed::file;
    }
    return std::binary_search(unsure_.begin(), unsure_.end(), hash) ? Listed::unsure
                                                                    : Listed::absent;
}

MovieListing::Listed MovieListing::look_up(std::string_view key) const {
    const Listed by_key = listed_by_hash(spelling_hash(key));
    if (by_key == Listed::file || !any_cp932_as_it_is_) {
        return by_key;
    }
    // A CP932 name kept by its bytes is its key written in CP932.
    const std::string cp932 = platform::utf8_to_cp932(key);
    if (taken_as_it_is(cp932) != AsItIs::cp932 || platform::cp932_to_utf8(cp932) != key) {
        return by_key;
    }
    const Listed by_bytes = listed_by_hash(spelling_hash(cp932));
    return by_bytes == Listed::absent ? by_key : by_bytes;
}

PicListing::PicListing(platform::Folders& disk, const platform::Directory& pic,
                       std::size_t expected_names)
    : PicListing(disk, pic, name_escapes_of(disk, pic), expected_names) {}

PicListing::PicListing(platform::Folders& disk, const platform::Directory& pic, NameEscapes escapes,
                       std::size_t expected_names)
    : escapes_(escapes) {
    hashes_.reserve(room_for(expected_names));
    const auto add = [this](std::string_view listed, platform::NameKind kind) {
        typed_ = typed_ && kind != platform::NameKind::unknown;
        if (kind == platform::NameKind::directory) {
            return;
        }
        const std::string name = unescaped(listed, escapes_);
        // A name whose bytes are its key needs none computed.
        const AsItIs as_it_is = taken_as_it_is(name);
        const std::optional<std::string> computed =
            as_it_is == AsItIs::none ? spelling_key(name) : std::nullopt;
        if (as_it_is == AsItIs::cp932 || (as_it_is == AsItIs::none && !computed)) {
            hashes_.push_back(as_not_utf8(spelling_hash(name)));
            any_not_utf8_ = true;
            return;
        }
        const std::string_view key = computed ? std::string_view(*computed) : name;
        if (key == listed) {
            hashes_.push_back(as_own_key(spelling_hash(key)));
        } else {
            spelled_otherwise_.push_back({spelling_hash(key), std::string(listed)});
        }
    };
    complete_ = disk.list_names(pic, add).ok();
    if (!complete_) {
        std::vector<Named>().swap(spelled_otherwise_);
    }
    settle(hashes_, complete_);
    any_not_utf8_ = any_not_utf8_ && complete_;
    std::sort(spelled_otherwise_.begin(), spelled_otherwise_.end(),
              [](const Named& a, const Named& b) { return a.hash < b.hash; });
}

std::vector<std::string> PicListing::spelled(std::string_view key,
                                             std::string_view spelling) const {
    std::vector<std::string> names;
    const std::uint64_t hash = spelling_hash(key);
    // A name that is its own key is the key; should another name share its
    // hash, the removal of one of that key finds nothing.
    if (std::binary_search(hashes_.begin(), hashes_.end(), as_own_key(hash))) {
        names.emplace_back(key);
    }
    auto at = std::lower_bound(
        spelled_otherwise_.begin(), spelled_otherwise_.end(), hash,
        [](const Named& named, std::uint64_t wanted) { return named.hash < wanted; });
    // Two keys may share a hash: only a name of this very key is the
    // thumbnail.
    for (; at != spelled_otherwise_.end() && at->hash == hash; ++at) {
        if (spelling_key(unescaped(at->name, escapes_)) == key) {
            names.push_back(at->name);
        }
    }
    if (std::binary_search(hashes_.begin(), hashes_.end(), as_not_utf8(spelling_hash(spelling))) &&
        key_of_file_name(spelling) == key) {
        names.push_back(escaped(spelling, escapes_));
    }
    return names;
}

bool PicListing::lists_as_file(std::string_view asked) const {
    return typed_ && lists(asked);
}

bool PicListing::lists(std::string_view asked) const {
    if (!complete_) {
        return false;
    }
    const std::string name = unescaped(asked, escapes_);
    const std::optional<std::string> key = key_of_file_name(name);
    if (!key) {
        return false;
    }
    const std::vector<std::string> names = spelled(*key, name);
    return std::find(names.begin(), names.end(), asked) != names.end();
}

HeldNames PicListing::held_names() const {
    return held_names_of(complete_, any_not_utf8_);
}
