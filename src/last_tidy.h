// SPDX-License-Identifier: MIT
// The last tidy, kept whole until the next one: the list it replaced, as
// qx_flv_list.dat.bak, and the thumbnails it took out of pic, held in
// pic/.qxtidy-removed/<tidy>/. --undo puts both back.
//
// A replacement of the list (a tidy's, or an undo's) goes through these
// states, in this order; the record tmp_tidy.txt, written first, is what a
// run killed at any point leaves for the next run (or --undo) to complete
// or roll back, under the collection's lock:
//
//   1. The new list's file T is made (empty), under a scratch name.
//   2. The record is written and synced: the identity of the list O, that
//      of T, T's and the new backup's scratch names, and for a tidy the
//      holding folder N and its file of line numbers, and O's content as
//      the count pass read it. An incomplete record names nothing made yet.
//   3. The new backup S: a hard link to O (or a checked, synced copy).
//   4. A tidy makes N and moves the gone videos' thumbnails into it, and
//      those of gone videos that only an earlier holding folder has; N,
//      pic and each folder a thumbnail left are synced after the moves.
//   5. T is written and synced; O is checked to be unchanged; T's content
//      (its length and hash) is added to the record, synced.
//   6. T is renamed over the list. This is the commit: from here on the run
//      goes forward, before it back. A rename the system reports failed is
//      judged by what the list's name holds afterwards.
//   7. S is renamed over qx_flv_list.dat.bak.
//   8. A tidy deletes the thumbnails earlier tidies held (all but N, and
//      the folders a thumbnail could not be carried out of).
//   9. The record is removed.
//
// Recovery looks at what the list's name holds, known by its content where
// the record has it (another computer numbers the files otherwise), else
// by its identity: T (past 6) completes 7–9; O (before 6) moves N's
// thumbnails back into pic, removes S and T, then the record; nothing, with
// T and S still there (a share that replaces in two steps stopped between
// them, inside 6), renames T again and completes 7–9; anything else
// (another program's list) moves N's thumbnails back into pic as for O,
// keeps S and T and says where each is, and sets the record aside under a
// name of its own, so that the runs after it go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_content.h"
#include "file_system.h"
#include "files.h"
#include "movie_listing.h"
#include "thumbnail_moves.h"

inline constexpr const char* TIDY_RECORD_NAME = "tmp_tidy.txt";
inline constexpr const char* HOLDING_FOLDER = ".qxtidy-removed";

struct TidyRecord {
    // The list's path (the file a linked list leads to) and the two files
    // whose names it may hold.
    std::string list;
    platform::FileIdentity old_list;
    platform::FileIdentity new_list;
    std::string new_list_name;
    std::string backup_scratch;
    // The holding folder inside pic's HOLDING_FOLDER; empty for an undo,
    // which holds nothing.
    std::string held;
    // The two lists by what they hold, which every computer sees alike
    // where each numbers the files itself. A record of an earlier version
    // knows neither; one whose new list was not yet written and synced
    // knows no new one, and names a replacement not yet committed.
    std::optional<FileContent> old_content = std::nullopt;
    std::optional<FileContent> new_content = std::nullopt;
    // A tidy's file of line numbers, which a run on another computer, where
    // the lock was removed by hand, has no other way to know.
    std::string line_file = {};
};

// Writes the record, synced; ends the run, nothing changed, if it cannot.
// The record stays open, for record_new_list.
platform::File write_tidy_record(platform::FileSystem& disk, const TidyRecord& record);

// Adds the content of the new list, written and synced, to the record that
// `file` holds open, synced, and closes it; ends the run if it cannot.
void record_new_list(platform::FileSystem& disk, platform::File file, const FileContent& content);

// Removes the record once what it names is complete or rolled back.
void remove_tidy_record(platform::FileSystem& disk);

// A name for the holding folder of a tidy starting now: its date and time
// and the process, so that the newest sorts last.
std::string new_holding_name();

// A holding folder of an earlier tidy, listed as the new one is made: a
// gone entry whose thumbnail is there and not in pic (the list was put back
// by hand, or an undo ran halfway) has it carried into the new one before
// the earlier one is deleted.
struct EarlierHold {
    EarlierHold(platform::Folders& disk, std::string name, platform::Directory folder,
                NameEscapes escapes)
        : name(std::move(name)), folder(std::move(folder)), names(disk, this->folder, escapes) {}

    std::string name;
    platform::Directory folder;
    PicListing names;
    // A thumbnail left it for the new one: it is synced with the new one.
    std::atomic<bool> carried_from{false};
    // A thumbnail could not leave it: it is not deleted with the others.
    std::atomic<bool> keep{false};
};

// The thumbnails a tidy moves out of pic, into pic/.qxtidy-removed/<name>,
// made by the constructor: the run ends, nothing changed, when it cannot be
// made, or lies on another device than pic (where no thumbnail could be
// moved into it).
class HeldThumbnails {
  public:
    HeldThumbnails(platform::FileSystem& disk, const platform::Directory& pic,
                   const std::string& name);

    // Only until roll_back.
    const platform::Directory& folder() const;

    // Moves the thumbnail `name` out of pic into the holding folder, on any
    // thread; `not_there` where another move has placed that name there.
    // With `listed_as_file`, as move_file says.
    platform::Result<platform::Moved> take_in(const std::string& name, bool listed_as_file);

    // The earlier tidies' holding folders, newest first.
    const std::vector<std::unique_ptr<EarlierHold>>& earlier() const { return earlier_; }

    // Carries `name` out of `from` into the holding folder, never over a
    // name that is taken there, on any thread; a failure keeps `from`.
    platform::Result<platform::Moved> carry_in(EarlierHold& from, const std::string& name);

    // Makes the moves durable: the holding folder, pic, and the earlier
    // folders that thumbnails left, synced. Before the list is replaced.
    platform::Status make_durable();

    // Closes the earlier holding folders, which Windows deletes none of
    // while they are held open, and names those a thumbnail could not
    // leave. After the moves, before the earlier folders are deleted.
    std::vector<std::string> let_go_of_earlier();

    // The tidy failed before its commit: every thumbnail goes back into
    // pic, and the folder goes. False when some stay, each named.
    bool roll_back();

  private:
    void list_earlier(const platform::Directory& root);

    platform::FileSystem& disk_;
    const platform::Directory& pic_;
    std::string name_;
    std::optional<platform::Directory> folder_;
    ThumbnailMoves moves_;
    PlacedNames placed_;
    std::vector<std::unique_ptr<EarlierHold>> earlier_;
    // Earlier holding folders that could not be opened, kept whole.
    std::vector<std::string> unopened_;
};

// How many held thumbnails went back into pic, and how many could not (a
// file of that name is there again, or the system refused).
struct BroughtBack {
    std::int32_t back = 0;
    std::int32_t kept = 0;
    // The holding folder is there but could not be read; why, where it
    // could not be opened.
    bool unreadable = false;
    std::optional<platform::SystemError> reason;

    bool complete() const { return kept == 0 && !unreadable; }
};

// Moves every thumbnail held in pic/.qxtidy-removed/`name` back into pic,
// never over a file of that name, and removes the folder once empty. Each
// that stays is named.
BroughtBack bring_back(platform::FileSystem& disk, ThumbnailMoves& moves,
                       const platform::Directory& pic, const std::string& name);

// The newest holding folder, the last tidy's; nothing when none is there.
// Fails where pic's HOLDING_FOLDER is there but cannot be opened or listed
// to its end (error code 0 for the listing).
platform::Result<std::optional<std::string>> last_holding_folder(platform::FileSystem& disk,
                                                                 const platform::Directory& pic);

// The names held in the holding folder `name`, for a dry run's report.
std::int32_t count_held(platform::FileSystem& disk, const platform::Directory& pic,
                        const std::string& name, bool report_each);

// Steps 7–9 once the list holds the new one. `scratch_made`: the backup's
// scratch is there, made by this run under the lock it still holds, so it
// is not looked for; `pic`, where not null, is pic as this run holds it
// open. A recovery knows neither.
// `kept`: earlier holding folders that are not deleted, as a thumbnail
// could not leave them.
void complete_replacement(platform::FileSystem& disk, const TidyRecord& record, bool scratch_made,
                          const platform::Directory* pic,
                          const std::vector<std::string>& kept = {});

// Finds a record left by a run that was killed or failed part way and
// completes or rolls back its replacement, saying which; ends the run when
// the record's files are in a state it cannot judge. A dry run only says
// that one is there. True when something was done.
bool recover_interrupted_run(platform::FileSystem& disk, bool dry_run);

// Whether a record is there that names the files a killed run made: one
// that is whole (one cut short names nothing).
bool record_names_files(platform::FileSystem& disk);
