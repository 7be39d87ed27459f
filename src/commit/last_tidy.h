// SPDX-License-Identifier: MIT
// The facts a replacement of the list leaves: tmp_tidy.txt, its record
// while it lasts; pic/.qxtidy-removed/last-tidy.txt, what the last tidy
// held and what became of it; and the holding folders. commit.h says in
// which state each of them is written, and by which step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_content.h"
#include "file_system.h"
#include "files.h"
#include "movie_listing.h"
#include "thumbnail_moves.h"

inline constexpr const char* TIDY_RECORD_NAME = "tmp_tidy.txt";
inline constexpr const char* HOLDING_FOLDER = ".qxtidy-removed";
// Inside HOLDING_FOLDER, beside the holds.
inline constexpr const char* LAST_TIDY_NAME = "last-tidy.txt";

// What replaces the list: a tidy, which holds the thumbnails it takes out,
// or an undo, which brings a tidy's back.
enum class ReplacementKind { tidy, undo };

struct TidyRecord {
    ReplacementKind kind = ReplacementKind::tidy;
    // The list's path (the file a linked list leads to) and the two files
    // whose names it may hold.
    std::string list;
    platform::FileIdentity old_list;
    platform::FileIdentity new_list;
    std::string new_list_name;
    std::string backup_scratch;
    // The hold inside pic's HOLDING_FOLDER: the one a tidy makes, the one an
    // undo brings back; empty where there is none.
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

// pic/.qxtidy-removed/last-tidy.txt: the hold the last tidy made, and what
// became of it and of the holds before it. Only a run under the
// collection's lock writes it, each time whole.
struct LastTidy {
    enum class Undo { none, bringing_back, done };

    // The hold the last tidy made; empty where none is recorded.
    std::string held;
    // How many thumbnails it held when the tidy committed.
    std::int32_t thumbnails = 0;
    Undo undo = Undo::none;
    // Of `thumbnails`, those not in the hold when the undo began (the user
    // deleted them), and those brought back as of the undo's last pass.
    std::int32_t missing = 0;
    std::int32_t back = 0;
    // Earlier holds whose bring-back is unfinished: never deleted, and
    // tried again by every run.
    std::vector<std::string> returning;
    // Holds the next tidy deletes.
    std::vector<std::string> released;

    // Thumbnails the undo could not bring back: missing, or still held.
    std::int32_t not_back() const { return undo == Undo::none ? 0 : thumbnails - back; }
    // Whether a hold is left to bring back or to delete: the file goes once
    // nothing is.
    bool says_something() const;

    bool operator==(const LastTidy&) const = default;
};

// The last-tidy file as it is; one that is not there, or is no whole
// record, names nothing (every hold is then one that nothing names). One
// that cannot be read ends the run.
LastTidy read_last_tidy(platform::FileSystem& disk);

// Puts `last` in the last-tidy file's place in one step; where it names
// nothing, the file goes instead, and HOLDING_FOLDER once empty. Ends the
// run where it cannot.
void write_last_tidy(platform::FileSystem& disk, const LastTidy& last);

// The path of `name` inside pic's HOLDING_FOLDER, as the run shows it.
std::string held_path(std::string_view name);

// Writes the record, synced; ends the run, nothing changed, if it cannot.
// The record stays open, for record_new_list.
platform::File write_tidy_record(platform::FileSystem& disk, const TidyRecord& record);

// Adds the content of the new list, written and synced, to the record that
// `file` holds open, synced, and closes it; ends the run if it cannot.
void record_new_list(platform::FileSystem& disk, platform::File file, const FileContent& content);

// Removes the record once what it names is complete or rolled back.
void remove_tidy_record(platform::FileSystem& disk);

// A name for the holding folder of a tidy starting now: its date and time,
// the process, and, for each after the process's first, how many it named.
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
    // Of `kept`, those the system refused: the others stay for good.
    std::int32_t refused = 0;
    // The holding folder is there but could not be read; why, where it
    // could not be opened.
    bool unreadable = false;
    std::optional<platform::SystemError> reason;

    bool complete() const { return kept == 0 && !unreadable; }
    // Nothing is left to try again: what stays, stays because pic has its
    // name again.
    bool finished() const { return refused == 0 && !unreadable; }
};

// Moves every thumbnail held in pic/.qxtidy-removed/`name` back into pic,
// never over a file of that name, and removes the folder once empty. Each
// that stays is named.
BroughtBack bring_back(platform::FileSystem& disk, ThumbnailMoves& moves,
                       const platform::Directory& pic, const std::string& name);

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

// The names held in the holding folder `name`, for a dry run's report.
std::int32_t count_held(platform::FileSystem& disk, const platform::Directory& pic,
                        const std::string& name, bool report_each);

// What a tidy's commit did to the tidy before it: whether it deleted that
// tidy's hold, which can no longer be undone, and how many thumbnails it
// held.
struct EarlierTidyDeleted {
    bool deleted = false;
    std::int32_t thumbnails = 0;
};

// Steps 7–10 once the list holds the new one. `scratch_made`: the backup's
// scratch is there, made by this run under the lock it still holds, so it
// is not looked for; `pic`, where not null, is pic as this run holds it
// open. A recovery knows neither.
// `kept`: earlier holds a thumbnail could not be carried out of, which
// stay released instead of being deleted.
EarlierTidyDeleted complete_replacement(platform::FileSystem& disk, const TidyRecord& record,
                                        bool scratch_made, const platform::Directory* pic,
                                        const std::vector<std::string>& kept = {});

// Says, in a tidy's last lines, that it deleted the hold of the tidy before.
void report_earlier_tidy(const EarlierTidyDeleted& earlier);

// Finds a record left by a run that was killed or failed part way and
// completes or rolls back its replacement, saying which; ends the run when
// the record's files are in a state it cannot judge. A dry run only says
// that one is there. True when something was done.
bool recover_interrupted_run(platform::FileSystem& disk, bool dry_run);

// Whether a record is there that names the files a killed run made: one
// that is whole (one cut short names nothing).
bool record_names_files(platform::FileSystem& disk);
