// SPDX-License-Identifier: MIT
// Many files removed from one folder at once: on a share each removal is a
// round trip, and none waits for another, so they are made on several
// threads; what failed is reported by the caller, in the order of the names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "folders.h"
#include "system_error.h"

struct FailedRemoval {
    // The name's place in the list given.
    std::size_t index = 0;
    platform::SystemError reason;
};

// Removes each file of `names` in `folder` (never a folder) on up to
// `threads` threads, on the calling thread alone where none can start.
// Returns the removals that failed, in the order of `names`; a name that
// is not there is no failure.
std::vector<FailedRemoval> remove_files_in(platform::Folders& disk,
                                           const platform::Directory& folder,
                                           const std::vector<std::string>& names,
                                           std::size_t threads);
