// SPDX-License-Identifier: MIT
// The holding folders in pic/.qxtidy-removed/: listing, opening, deleting
// them, and putting what they hold back into pic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "last_tidy.h"
#include "thumbnail_moves.h"

// The files in `folder`, and below the folders in it; nothing when it could
// not be listed to its end.
std::optional<std::vector<std::string>> files_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder);

// The folders in `folder`; nothing when it could not be listed to its end.
std::optional<std::vector<std::string>> folders_in(platform::FileSystem& disk,
                                                   const platform::Directory& folder);

// `name` in `folder`, as the user is shown it.
std::string shown_in(const platform::Directory& folder, const std::string& name);

// What deleting a hold came to.
struct Deleted {
    bool gone = false;
    std::int32_t thumbnails = 0;
};

// Deletes a released hold, the thumbnails in it first; each that fails is
// named, and the hold stays for a later tidy.
Deleted delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                              const std::string& name);

// Moves what the holding folder `name` holds back into pic, says how many,
// and removes the holding folders once nothing is left in them. False when
// some stay.
bool put_back(platform::FileSystem& disk, ThumbnailMoves& moves, const platform::Directory& pic,
              const std::string& name);
