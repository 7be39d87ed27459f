// SPDX-License-Identifier: MIT
#include "bring_back.h"

#include <algorithm>
#include <vector>

#include "holds.h"
#include "list_reader.h"
#include "messages.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

// One pass of a bring-back; false where it is unfinished.
bool bring_back_pass(platform::FileSystem& disk, const platform::Directory& pic,
                     const std::string& name, BroughtBack& result) {
    ThumbnailMoves moves(disk);
    result = bring_back(disk, moves, pic, name);
    // A pass that moved nothing prints nothing, so repeating a bring-back that is stuck adds no
    // count of 0 to the output.
    if (result.back > 0) {
        print(MSG_THUMBNAILS_BACK, result.back);
    }
    return result.finished();
}

// Makes one more pass over the hold of the last tidy and brings the counts in `last` up to date,
// in memory only; continue_bringing_back writes them. With 10 thumbnails held and 2 missing, 8 are
// expected: 3 back earlier and 4 in this pass make 7.
void continue_last_hold(platform::FileSystem& disk, const platform::Directory& pic,
                        LastTidy& last) {
    BroughtBack result;
    const bool finished = bring_back_pass(disk, pic, last.held, result);
    const std::int32_t expected = last.thumbnails - last.missing;
    // Capped at what was expected, so files the tidy did not count cannot push the total past it.
    last.back = std::min(expected, last.back + result.back);
    if (finished) {
        // What stays is what pic has a name of again: it is counted now.
        last.undo = LastTidy::Undo::done;
        // Replaces the running sum: once finished, every expected thumbnail not kept counts as
        // back, so 8 expected with 1 kept gives 7, whatever the passes added up to.
        last.back = std::max(0, expected - result.kept);
    }
}

// Moves each thumbnail of `hold` that `listed` names back into pic, never
// over a file of its name.
void bring_back_listed(platform::FileSystem& disk, const platform::Directory& pic,
                       const platform::Directory& root, const std::string& hold,
                       const std::vector<std::string>& listed) {
    const platform::Result<platform::Directory> folder = disk.open_directory_in(root, hold);
    if (!folder) {
        return;
    }
    const PicListing held(disk, *folder);
    std::optional<std::vector<std::string>> files = files_in(disk, *folder);
    // All or nothing: from a partial listing the names could be worked out wrongly, so the hold is
    // left as it is, and the caller, unable to remove a folder with files in it, records it as
    // released.
    if (!held.complete() || !files) {
        return;
    }
    // Looked up once for each spelling of each entry of the list.
    std::sort(files->begin(), files->end());
    ThumbnailMoves moves(disk);
    std::int32_t back = 0;
    for (const std::string& name : listed) {
        for (const std::string& thumbnail : thumbnails_of(&held, name, held.escapes())) {
            // The list may name thumbnails this hold does not have; they are skipped without a
            // message. The search relies on the sort above.
            if (!std::binary_search(files->begin(), files->end(), thumbnail)) {
                continue;
            }
            const platform::Result<platform::Moved> moved =
                moves.move_keeping(*folder, thumbnail, pic, true);
            if (moved && *moved == platform::Moved::moved) {
                // Both a taken name and an error leave the thumbnail in the hold and are reported,
                // but only an error has a reason to print. Any other outcome passes in silence,
                // and the loop goes on to the next thumbnail either way.
                ++back;
            } else if (!moved || *moved == platform::Moved::name_taken) {
                print(MSG_THUMBNAIL_STAYS_HELD, shown_in(*folder, thumbnail));
                if (!moved) {
                    print_reason({thumbnail, moved.error()});
                }
            }
        }
    }
    if (back > 0) {
        print(MSG_THUMBNAILS_BACK, back);
    }
}

// The names of the list's entries, as the list holds them.
std::vector<std::string> names_in_list(platform::FileSystem& disk) {
    std::vector<std::string> names;
    platform::Result<platform::File> file = disk.open_for_reading(LIST_FILE_NAME);
    if (!file) {
        // A list that cannot be opened counts as one without entries: nothing is brought back for
        // it, and the holds that still have files are released as they are.
        return names;
    }
    ByteReader list(disk, std::move(*file), LIST_FILE_NAME, true);
    EntryNames entry;
    for (ScannedLine line = scan_entry_line(list, entry); line.kind != LineKind::end_of_list;
         line = scan_entry_line(list, entry)) {
        if (line.kind == LineKind::entry && line.name_length >= 0) {
            names.push_back(entry.name);
        }
    }
    return names;
}

// The record can name a hold in three places: as the last tidy's, as one still coming back, or as
// one released for deletion. A hold in none of them is unnamed.
bool named_in(const LastTidy& last, const std::string& hold) {
    auto in = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), hold) != names.end();
    };
    return hold == last.held || in(last.returning) || in(last.released);
}

// The holds in `root`, pic's HOLDING_FOLDER, that nothing in `last` names,
// but for `kept`; of `holds`, where the run knows them already.
std::vector<std::string> unnamed_in(platform::FileSystem& disk, const platform::Directory& root,
                                    const LastTidy& last, const std::string& kept,
                                    const std::optional<std::vector<std::string>>& holds = {}) {
    std::vector<std::string> unnamed;
    // A root that cannot be listed gives no names, so nothing in it is treated as unnamed.
    for (const std::string& name :
         holds ? *holds : folders_in(disk, root).value_or(std::vector<std::string>())) {
        if (name != kept && !named_in(last, name)) {
            unnamed.push_back(name);
        }
    }
    return unnamed;
}

// Brings back what the list still names from each unnamed hold, then removes the hold if that
// emptied it, or else adds it to last.released. The list is read only when there is such a hold.
// `kept` shields a hold that the record does not name yet.
void settle_unnamed_in(platform::FileSystem& disk, const platform::Directory& pic,
                       const platform::Directory& root, LastTidy& last, const std::string& kept,
                       const std::optional<std::vector<std::string>>& holds = {}) {
    const std::vector<std::string> unnamed = unnamed_in(disk, root, last, kept, holds);
    if (unnamed.empty()) {
        return;
    }
    const std::vector<std::string> listed = names_in_list(disk);
    for (const std::string& hold : unnamed) {
        bring_back_listed(disk, pic, root, hold, listed);
        // An empty one has nothing to keep for a later tidy (a run that
        // failed as it made its hold leaves one); removing a folder never
        // removes what is in it.
        if (!disk.remove_directory_in(root, hold)) {
            last.released.push_back(hold);
        }
    }
}

}  // namespace

// Makes `held` the hold on record and retires the one before it: a hold still coming back moves to
// `returning`, any other is deleted along with those released earlier. Calling it again with the
// same `held` changes nothing, since the record then names it already.
EarlierTidyDeleted take_over_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                                       const RunOptions& options, const std::string& held,
                                       const KnownHolds& known, LastTidy& last) {
    EarlierTidyDeleted earlier;
    if (last.held == held) {
        return earlier;
    }
    LastTidy next;
    next.held = held;
    next.thumbnails = known.thumbnails ? *known.thumbnails : count_held(disk, pic, held, false);
    next.returning = last.returning;
    // Copied before the unnamed holds are settled, which appends to last.released: only holds
    // released by an earlier run are deleted now.
    std::vector<std::string> deleting = last.released;
    const bool still_coming_back = last.undo == LastTidy::Undo::bringing_back;
    if (!last.held.empty() && still_coming_back) {
        next.returning.push_back(last.held);
    } else if (!last.held.empty()) {
        deleting.push_back(last.held);
    }
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    // Those that nothing named are released now, and deleted by the next
    // tidy.
    const std::size_t named = last.released.size();
    if (root) {
        settle_unnamed_in(disk, pic, *root, last, held, known.others);
    }
    // Takes over just the names appended by the settling: with 2 released before and 1 added, the
    // new record starts with that 1, while the first 2 are in `deleting`.
    next.released.assign(last.released.begin() + static_cast<std::ptrdiff_t>(named),
                         last.released.end());
    for (const std::string& name : root ? deleting : std::vector<std::string>()) {
        // Kept or deleted, the tidy before can no longer be undone.
        const bool carried_out_of =
            std::find(known.kept.begin(), known.kept.end(), name) != known.kept.end();
        const Deleted deleted =
            carried_out_of ? Deleted{}
                           : delete_holding_folder(disk, *root, name, options.worker_count);
        // A hold that is not gone stays on record as released, so that a later tidy tries again.
        if (!deleted.gone) {
            next.released.push_back(name);
        }
        // Reported only for a tidy that nobody had begun to undo: with an undo done or under way,
        // its hold is no longer a chance to undo that is lost here.
        if (name == last.held && last.undo == LastTidy::Undo::none) {
            earlier = {true, deleted.thumbnails};
        }
    }
    // Without the root nothing could be deleted, and the loop above ran over no names; all of them
    // are carried over instead of being forgotten.
    if (!root) {
        next.released.insert(next.released.end(), deleting.begin(), deleting.end());
    }
    write_last_tidy(disk, pic, next);
    last = next;
    return earlier;
}

// Carries on every bring-back that is under way, the last tidy's first, then the older holds in
// `returning`. With none under way it returns without writing the record.
void continue_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                            LastTidy& last) {
    if (last.undo != LastTidy::Undo::bringing_back && last.returning.empty()) {
        return;
    }
    if (last.undo == LastTidy::Undo::bringing_back) {
        continue_last_hold(disk, pic, last);
    }
    std::vector<std::string> still_returning;
    for (const std::string& name : last.returning) {
        BroughtBack result;
        if (bring_back_pass(disk, pic, name, result)) {
            // A finished hold is not deleted here but released, which leaves its deletion to the
            // next take_over_last_tidy.
            last.released.push_back(name);
        } else {
            still_returning.push_back(name);
        }
    }
    last.returning = std::move(still_returning);
    write_last_tidy(disk, pic, last);
}

// Only records that the undo has begun, and how many thumbnails were gone by then;
// continue_bringing_back does the moving. It acts once for each tidy, as `undo` must still be
// none.
void start_bringing_back(platform::FileSystem& disk, const platform::Directory& pic,
                         LastTidy& last) {
    if (last.held.empty() || last.undo != LastTidy::Undo::none) {
        return;
    }
    // Counted before anything moves: what is not there now, the user took.
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    // A root that does not open passes its error on, so a missing root and a missing hold are
    // treated alike, as a hold with 0 files, and any other error as one that cannot be read.
    const platform::Result<platform::Directory> folder =
        root ? disk.open_directory_in(*root, last.held) : root.error();
    const std::optional<std::vector<std::string>> held =
        folder ? files_in(disk, *folder)
               : (platform::is_not_there(folder.error()) ? std::optional(std::vector<std::string>())
                                                         : std::nullopt);
    // A hold that cannot be read is not counted: its bring-back stays
    // unfinished, and is tried again.
    const std::int32_t there = held ? static_cast<std::int32_t>(held->size()) : last.thumbnails;
    last.undo = LastTidy::Undo::bringing_back;
    // With 10 recorded and 7 there, 3 are missing and 7 are expected back; more files than
    // recorded give 0, not a negative count.
    last.missing = std::max(0, last.thumbnails - there);
    last.back = 0;
    write_last_tidy(disk, pic, last);
}

// Looks only: no hold is moved, removed or released, and a root that does not open gives an empty
// result.
std::vector<std::string> unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                                       const LastTidy& last, const std::string& kept) {
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    return root ? unnamed_in(disk, *root, last, kept) : std::vector<std::string>();
}

// Changes last.released without writing the record, so the caller has to write it for the released
// holds to be remembered.
void settle_unnamed_holds(platform::FileSystem& disk, const platform::Directory& pic,
                          LastTidy& last, const std::string& kept) {
    if (const platform::Result<platform::Directory> root =
            disk.open_directory_in(pic, HOLDING_FOLDER)) {
        settle_unnamed_in(disk, pic, *root, last, kept);
    }
}

// Ends the run as a failure while thumbnails are still not back, after printing how many and where
// their hold is; otherwise it returns and the run goes on.
void fail_while_not_back(const LastTidy& last) {
    if (last.not_back() > 0) {
        print(MSG_THUMBNAILS_NOT_BACK, last.not_back());
        report_failure_and_stop({MSG_HOLD_FOLDER_AT}, held_path(last.held));
    }
}
