// SPDX-License-Identifier: MIT
// --undo: puts back the list that the last tidy replaced, from its backup
// qx_flv_list.dat.bak, while the list is still what that tidy left, and the
// thumbnails that tidy held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffered_io.h"
#include "file_system.h"

// A line of the backup that the list lacks: its number in the backup and the
// name of its video, when it has one.
struct RestoredLine {
    std::int32_t line = 0;
    std::optional<std::string> name;

    bool operator==(const RestoredLine&) const = default;
};

// The lines of `backup` that `list` lacks, when every line of `list` is a
// line of `backup`, in order (a tidy leaves lines out, and adds or changes
// none); nothing otherwise. Lines are compared with their line ends, as
// read by the platform's text rules.
std::optional<std::vector<RestoredLine>> lines_to_restore(ByteReader& list, ByteReader& backup);

// Replaces the list by its backup, and keeps the list it replaces as the new
// backup, so that an undo can be undone; then brings back the thumbnails of
// the hold the last-tidy file names. With `dry_run`, only reports what
// comes back. Ends the run, changing nothing, when there is no backup or the
// list changed since the tidy; and fails, the list back, while a thumbnail
// of the last tidy is not.
void undo_last_tidy(platform::FileSystem& disk, bool dry_run);
