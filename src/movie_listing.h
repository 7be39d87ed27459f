// SPDX-License-Identifier: MIT
// One listing of movie, read at the start of the entry pass, so that most
// entries are found without a system call of their own: on a network share
// each such call is a round trip, where one listing answers for all. Only a
// fixed-size hash of each name's spelling key is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

class MovieListing {
  public:
    // Lists `movie` once.
    explicit MovieListing(const platform::Directory& movie);

    // Whether the listing was read to its end. One that failed part way
    // answers no name, so every entry is probed as if there were none.
    bool complete() const { return complete_; }

    // Whether movie holds no name at all but those a system leaves in any
    // folder (desktop.ini, Thumbs.db, .DS_Store): an unmounted share, say.
    bool holds_nothing() const { return complete_ && names_ == 0; }

    enum class Listed {
        // A file, not a folder, has a name of this key.
        file,
        // A name of this key is there, but the listing did not say what it
        // is (a link, or a file system that gives no types): only a look at
        // the entry itself can tell.
        unsure,
        absent
    };

    // What the listing holds under this spelling key. Two keys sharing a
    // hash can only make an entry look present, which keeps it; never the
    // other way.
    Listed look_up(std::string_view key) const;

  private:
    void add(std::string_view name, platform::NameKind kind);

    // Sorted hashes of the keys of files, and of names of unknown kind.
    std::vector<std::uint64_t> files_;
    std::vector<std::uint64_t> unsure_;
    std::size_t names_ = 0;
    bool complete_ = false;
};

// The exact names in pic, listed once, so that a thumbnail is removed only
// under the spellings that are there: on a share every removal waits for the
// one before it (the system locks the folder for each), and a thumbnail is
// mostly there under one of its two spellings. A thumbnail made during the
// run under a spelling the listing did not hold stays.
class PicListing {
  public:
    explicit PicListing(const platform::Directory& pic);

    // Whether `name` may be in pic; always, when the listing failed.
    bool may_hold(std::string_view name) const;

  private:
    std::vector<std::uint64_t> hashes_;
    bool complete_ = false;
};

// The spelling key of a name as a file system holds it: UTF-8 where it is
// valid UTF-8, else CP932; nothing for a name that is neither.
std::optional<std::string> key_of_file_name(std::string_view name);
