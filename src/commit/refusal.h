// SPDX-License-Identifier: MIT
// A list that the run could not replace at its end is refused at its start,
// before the first thumbnail is removed: what the system says of the list
// and its folder, rather than what the mode bits suggest.
#pragma once

#include <string>

#include "file_system.h"

// Ends the run, with nothing changed, when `path`, the open `list`, could
// not be replaced by this user's run.
void refuse_list_that_cannot_be_replaced(platform::FileSystem& disk, const platform::File& list,
                                         const std::string& path);
