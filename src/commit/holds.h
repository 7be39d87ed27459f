// SPDX-License-Identifier: MIT
// The holding folders in pic/.qxtidy-removed/: listing, opening, deleting
// them, moving thumbnails into them, and putting what they hold back into pic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"
#include "last_tidy.h"
#include "movie_listing.h"
#include "thumbnail_moves.h"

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
    // while they are held open, and says what the moves leave: the holds a
    // thumbnail could not leave, how many thumbnails this hold holds, and
    // the holds that were there before it. After the moves, before the
    // earlier folders are deleted.
    KnownHolds let_go_of_earlier();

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
    // Every hold that was there as this one was made; none where they could
    // not be listed.
    std::optional<std::vector<std::string>> others_;
    // The thumbnails moved in, each once.
    std::atomic<std::int32_t> moved_in_{0};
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

// The names held in the holding folder `name`, for a dry run's report.
std::int32_t count_held(platform::FileSystem& disk, const platform::Directory& pic,
                        const std::string& name, bool report_each);

// The files in `folder`, and below the folders in it; nothing when it could
// not be listed to its end.
std::optional<std::vector<std::string>> files_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder);

// The folders in `folder`; nothing when it could not be listed to its end.
std::optional<std::vector<std::string>> folders_in(platform::FileSystem& disk,
                                                   const platform::Directory& folder);

// `name` in `folder`, as the user is shown it.
std::string shown_in(const platform::Directory& folder, const std::string& name);

// What deleting a hold came to.
struct Deleted {
    bool gone = false;
    std::int32_t thumbnails = 0;
};

// Deletes a released hold, the thumbnails in it first, on up to `threads`
// threads: a tidy that held many thumbnails on a share deletes them in
// about the time its moves took. Each that fails is named, and the hold
// stays for a later tidy.
Deleted delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                              const std::string& name, std::size_t threads);

// Moves what the holding folder `name` holds back into pic, says how many,
// and removes the holding folders once nothing is left in them. False when
// some stay.
bool put_back(platform::FileSystem& disk, ThumbnailMoves& moves, const platform::Directory& pic,
              const std::string& name);
