// SPDX-License-Identifier: MIT
// Step 8 for the holds, and an undo's bring-back, continued by every run
// until it is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"
#include "last_tidy.h"
#include "run_options.h"

// The first step of every run that changes the collection: each
// bring-back an undo left unfinished is tried again, the last tidy's hold
// first, and the last-tidy file says how far they came. Ends the run, having
// changed nothing more, where that file cannot be written.
void continue_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                            LastTidy& last);

// An undo's commit (or an undo that leaves the list as it is): the last
// tidy's hold is to come back, and the thumbnails not in it are counted as
// missing. Ends the run where the last-tidy file cannot be written.
void start_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                         LastTidy& last);

// The end of an undo: it fails while a thumbnail of the last tidy is not
// back, saying how many and where they are.
void fail_while_not_back(const LastTidy& last);

// The holds in pic's HOLDING_FOLDER that nothing in `last` names, but for
// `kept`.
std::vector<std::string> unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                                       const LastTidy& last, const std::string& kept);

// The holds that nothing in `last` names (left by an earlier version, or by
// a run that could not write the last-tidy file): each thumbnail of an
// entry of the list goes back into pic, and the hold is released, for the
// tidy after the next to delete. `kept`: a hold not to look at.
void settle_unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                          LastTidy& last, const std::string& kept);

// What a tidy's commit did to the tidy before it: whether it deleted that
// tidy's hold, which can no longer be undone, and how many thumbnails it
// held.
struct EarlierTidyDeleted {
    bool deleted = false;
    std::int32_t thumbnails = 0;
};

// The hold `held` of the tidy just committed, taken as the last one in
// `last`: the one before is released (or, while its bring-back is
// unfinished, still returning), the holds released before are deleted, and
// the file says so once, naming the holds still to delete. A run killed
// before it wrote the file leaves the record, whose recovery does this
// again; a file that names `held` already has been written. The holds are
// let go of as `options` ask.
EarlierTidyDeleted take_over_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                                       const RunOptions& options, const std::string& held,
                                       const KnownHolds& known, LastTidy& last);
