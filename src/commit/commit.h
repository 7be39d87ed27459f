// SPDX-License-Identifier: MIT
// The commit of the list: the tidy's and the undo's replacement of
// qx_flv_list.dat, under the collection's lock (lock.cpp, one run at a time,
// also across computers), with its line file of the entries to leave out
// (line_file.cpp). This header is what a run calls; the files beside it
// carry out the steps, each named below beside the state it leaves.
//
// The last tidy, kept whole until the next one: the list it replaced, as
// qx_flv_list.dat.bak, and the thumbnails it took out of pic, held in
// pic/.qxtidy-removed/<hold>/. --undo puts both back.
//
// Two records say where a run is; both are written in record.h's one
// format. tmp_tidy.txt, beside the list, lives for one replacement of the
// list (a tidy's or an undo's) and is what a run killed inside it leaves;
// pic/.qxtidy-removed/last-tidy.txt lasts from tidy to tidy, replaced whole
// (a scratch written and synced, renamed over it) each time it changes;
// its fields are last_tidy.def's, one row each.
//
// A replacement goes through these states, in this order, under the
// collection's lock; each step is written beside the state it leaves:
//
//   1. The new list's file T is made (empty), under a scratch name.
//      (replacement.cpp, as a ListReplacement begins)
//   2. Recorded: tmp_tidy.txt is written and synced, its name too: the kind
//      (tidy or undo), the identity of the list O and of T, T's and the new
//      backup's scratch names, the hold H (the one a tidy makes, the one an
//      undo brings back), a tidy's file of line numbers, and O's content
//      (its length and hash) as the count pass read it. An incomplete
//      record names nothing made yet. (replacement_record.cpp)
//   3. Backed up: the new backup S is a hard link to O (or a checked,
//      synced copy). (backup.cpp)
//   4. Held (a tidy): H is made and the gone videos' thumbnails are moved
//      into it, and those of gone videos that only an earlier hold has; H,
//      pic and each folder a thumbnail left are synced after the moves. An
//      undo moves nothing before its commit. (holds.cpp, each move asked
//      for by the entry check)
//   5. Written: T is written and synced; O is checked to be unchanged; T's
//      content is added after the record's end, synced. (replacement.cpp,
//      replacement_record.cpp)
//   6. Committed: T is renamed over the list. From here on the run goes
//      forward, before it back. A rename the system reports failed is
//      judged by what the list's name holds afterwards. (replacement.cpp)
//   7. Kept: S is renamed over qx_flv_list.dat.bak. (recovery.cpp, which
//      carries out 7–9 for a run and for a recovery alike)
//   8. Told: the last-tidy file says what the replacement did. For a tidy,
//      first the holds released before and the hold before are deleted
//      (each that cannot be is named; one a thumbnail could not be carried
//      out of stays released), and a hold that nothing named gives back the
//      thumbnails of listed entries; then the file says that H is the last
//      hold, with its count, and which holds are still released: those that
//      could not be deleted, and those nothing named, for the tidy after to
//      delete. The hold before stays, as returning, while an undo still
//      brings it back. For an undo: H is being brought back, and the
//      thumbnails not in it are counted as missing. The run hands this
//      step what it knows of its holds (KnownHolds: the last-tidy file it
//      read under the lock, the thumbnails it moved in, the holds it
//      listed), which a recovery looks up again. (bring_back.cpp,
//      last_tidy.cpp)
//   9. Done: the record is removed. (replacement_record.cpp)
//  10. Brought back (an undo): H's thumbnails move into pic, never over a
//      file of their name; the last-tidy file then says the undo is done,
//      or, where the system refused a move, still bringing back.
//      (undo.cpp, bring_back.cpp)
//
// The last-tidy file's hold is in one of three states: held (a tidy made
// it; --undo takes it), bringing back (an undo committed; every run, tidy
// or undo, tries its bring-back again first, and no run deletes it), done
// (what stays in it stays because pic has the name again). Only a hold the
// file lists as released is deleted, and only by a tidy. --undo fails while
// a thumbnail of the last tidy is missing or still held. (bring_back.cpp)
//
// Recovery looks at what the list's name holds, known by its content where
// the record has it (another computer numbers the files otherwise), else
// by its identity: T (past 6) completes 7–9; O (before 6) moves a tidy's H
// back into pic, removes S and T, then the record; nothing, with T and S
// still there (a share that replaces in two steps stopped between them,
// inside 6), renames T again and completes 7–9; anything else (another
// program's list) moves a tidy's H back into pic as for O, keeps S and T
// and says where each is, and sets the record aside under a name of its
// own, so that the runs after it go on (recovery.cpp). A record of 1.3.0 (version 1,
// without a kind: one that names no hold is an undo's) is read the same way.
#pragma once

#include <string>

#include "bring_back.h"
#include "file_system.h"
#include "holds.h"
#include "last_tidy.h"
#include "line_file.h"
#include "lock.h"
#include "recovery.h"
#include "replacement.h"
#include "run_options.h"
#include "undo.h"

// The surface, in the order a run calls it; the run's options are handed
// to it as it begins, and reach every step after the commit:
//   begin        RunLock, then ListReplacement's constructor (1–3); the
//                line file of the entries to leave out beside it.
//   hold         ListReplacement::holding_folder()'s HeldThumbnails, whose
//                take_in the entry check calls for each gone thumbnail (4).
//   commit       ListReplacement::rewrite or put_copy_in_place (5–10).
//   roll back    a ListReplacement that ends before its commit.
//   undo         undo below.
//   recover      recover below, and finish_bringing_back.

// Completes or rolls back the replacement a killed or failed run left,
// under the lock just taken; true when it did something. A dry run only
// says that one is there.
inline bool recover(platform::FileSystem& disk, const RunOptions& options) {
    return recover_interrupted_run(disk, options);
}

// The first step of a run that changes the collection, after recover: the
// bring-back an undo left unfinished is tried again (10). The last-tidy file
// as it then is, for the run's replacement under the same lock.
inline LastTidy finish_bringing_back(platform::FileSystem& disk, const platform::Directory& pic) {
    LastTidy last = read_last_tidy(disk);
    continue_bringing_back(disk, pic, last);
    return last;
}

// --undo: the last tidy's list and thumbnails put back (1–10 with the
// backup as the new list).
inline void undo(platform::FileSystem& disk, const RunOptions& options) {
    undo_last_tidy(disk, options);
}
