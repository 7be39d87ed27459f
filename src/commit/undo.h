// SPDX-License-Identifier: MIT
// --undo: puts back the list that the last tidy replaced, from its backup
// qx_flv_list.dat.bak, while the list is still what that tidy left, and the
// thumbnails that tidy held.
#pragma once

#include "buffered_io.h"
#include "file_system.h"
#include "restored_lines.h"
#include "run_options.h"

// Replaces the list by its backup, and keeps the list it replaces as the new
// backup, so that an undo can be undone; then brings back the thumbnails of
// the hold the last-tidy file names. A dry run only reports what
// comes back. Ends the run, changing nothing, when there is no backup or the
// list changed since the tidy; and fails, the list back, while a thumbnail
// of the last tidy is not.
void undo_last_tidy(platform::FileSystem& disk, const RunOptions& options);
