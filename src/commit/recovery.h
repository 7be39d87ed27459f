// SPDX-License-Identifier: MIT
// The steps after the commit (7–9), for a run and for the recovery alike,
// and the recovery of a replacement a killed or failed run left.
#pragma once

#include <string>
#include <vector>

#include "bring_back.h"
#include "file_system.h"
#include "replacement_record.h"
#include "run_options.h"

// Steps 7–10 once the list holds the new one. `scratch_made`: the backup's
// scratch is there, made by this run under the lock it still holds, so it
// is not looked for; `pic`, where not null, is pic as this run holds it
// open. A recovery knows neither.
// `known`: what the run knows of the holds, which a recovery does not;
// its `last` is the last-tidy file as this leaves it. What the commit does
// with the holds is what `options`, the options of the run that completes
// it, ask.
EarlierTidyDeleted complete_replacement(platform::FileSystem& disk, const RunOptions& options,
                                        const TidyRecord& record, bool scratch_made,
                                        const platform::Directory* pic, KnownHolds& known);

// Says, in a tidy's last lines, that it deleted the hold of the tidy before.
void report_earlier_tidy(const EarlierTidyDeleted& earlier);

// Finds a record left by a run that was killed or failed part way and
// completes or rolls back its replacement, saying which; ends the run when
// the record's files are in a state it cannot judge. A dry run only says
// that one is there. True when something was done.
bool recover_interrupted_run(platform::FileSystem& disk, const RunOptions& options);
