// SPDX-License-Identifier: MIT
// What the command line asks of a run, for the parts that carry it out.
#pragma once

#include <cstddef>

// What a run does in each collection, made once from the command line and
// passed on as one value.
struct RunOptions {
    // Puts back what the last tidy removed instead of tidying.
    bool undo = false;
    // Checks and reports as a run does, but creates, removes and replaces
    // nothing.
    bool dry_run = false;
    // Goes ahead where not one entry's video is found although movie holds
    // names, which otherwise ends the run with nothing changed.
    bool all_gone = false;
    // Up to this many threads look for the videos ahead of the entry being
    // reported (lookahead.h), and delete the thumbnails of a hold let go
    // of; 0 makes the one-at-a-time run.
    std::size_t worker_count = 0;

    bool operator==(const RunOptions&) const = default;
};
