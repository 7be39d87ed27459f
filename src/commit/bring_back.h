// SPDX-License-Identifier: MIT
// Step 8 for the holds, and an undo's bring-back, continued by every run
// until it is done.
#pragma once

#include <string>
#include <vector>

#include "file_system.h"
#include "last_tidy.h"

// The hold `held` of the tidy just committed, taken as the last one in
// `last`: the one before is released (or, while its bring-back is
// unfinished, still returning), the holds released before are deleted, and
// the file says so once, naming the holds still to delete. A run killed
// before it wrote the file leaves the record, whose recovery does this
// again; a file that names `held` already has been written. `kept`: holds
// a thumbnail could not be carried out of, released but not deleted yet.
EarlierTidyDeleted take_over_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                                       const std::string& held,
                                       const std::vector<std::string>& kept, LastTidy& last);
