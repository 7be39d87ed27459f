// SPDX-License-Identifier: MIT
// Whether an entry's video is still in movie, and the removal of the
// thumbnail in pic when it is not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folders.h"
#include "list_reader.h"
#include "movie_listing.h"
#include "system_error.h"
#include "thumbnail_names.h"

struct VideoFolders {
    // What movie and pic were opened by, and what every call inside them
    // goes to.
    platform::Folders& disk;
    platform::Directory movie;
    // Without pic there is no thumbnail to take out; a run refuses a pic
    // that is there but could not be opened.
    std::optional<platform::Directory> pic;
};

// Opens movie and pic. Without a movie folder every video would look
// missing and the run would empty the list, so that ends the run instead.
VideoFolders open_video_folders(platform::Folders& disk);

// Pic could not be listed: a gone video's thumbnails are named by the
// spellings of its name alone, and removed when the entry's turn comes.
struct PicUnlisted {};
// Pic's names are known: a gone video's thumbnails are named as pic spells
// them (see thumbnails_of), and removed when the entry's turn comes.
struct PicListed {
    const PicListing& names;
};
class HeldThumbnails;
struct EarlierHold;

// As PicListed, but the thumbnails are taken out of `folder` as soon as the
// video is found gone, by whichever thread found it, so that on a share the
// moves do not wait for one another: moved into `held`, the tidy's holding
// folder, with those an earlier tidy holds that pic no longer has.
struct PicTakenOutAhead {
    const PicListing& names;
    const platform::Directory& folder;
    HeldThumbnails& held;
};

// Where an entry's video is looked for, and what is done with the
// thumbnails of one that is gone.
struct VideoSearch {
    platform::Folders& disk;
    const platform::Directory& movie;
    // Movie listed once, which answers most entries without a call of their
    // own; without it every entry is looked up in movie.
    const MovieListing* listing = nullptr;
    // Movie listed again before the first thumbnail is taken out, which
    // answers for the entries the first listing lacks; without it, or where
    // the two cannot tell (see MovieListing::shows_every_name), they are
    // looked up in movie one by one.
    const MovieListing* listed_again = nullptr;
    std::variant<PicUnlisted, PicListed, PicTakenOutAhead> pic = PicUnlisted{};
};

// What looking for an entry's video found, to be acted on later.
struct VideoStatus {
    // The names in pic that are the thumbnails of a video found missing
    // (see thumbnails_of).
    std::vector<std::string> thumbnails;
    platform::Probe probe = platform::Probe::missing;
    // Why the system could not tell, where it said; code 0 where the
    // listing held a name that no look could tell about.
    platform::SystemError uncertain_reason;
    // A name the tool does not look up, since it would lead out of movie.
    bool refused = false;
    // Found only under the name the line holds in another layout.
    bool in_other_layout = false;
    // The names earlier tidies' holding folders hold under which the
    // thumbnails of a video found missing may be, each with its folder.
    std::vector<std::pair<EarlierHold*, std::string>> in_earlier;
    // What taking the thumbnails out did: how many went into the holding
    // folder, from pic or from an earlier one; why each that pic's listing
    // showed and that could not be moved stays in pic; and, for each that
    // stays in an earlier holding folder, its path and why.
    std::int32_t held = 0;
    std::vector<platform::SystemError> removal_failures;
    std::vector<std::pair<std::string, platform::SystemError>> not_carried;
    bool out_of_memory = false;
};

// What a failed look at a video's name says: only "not there" is missing;
// a file another program holds is present; any other failure (access
// denied, a name too long, a loop of links, a failing disk or share) is
// uncertain, and keeps the entry.
platform::Probe probe_of_failure(platform::SystemError error);

// Ends the run when pic refuses every removal (this user may not remove
// files in it, or its file system is read-only): each gone entry would leave
// its thumbnail behind, with no later run to find it.
void refuse_pic_without_removals(const VideoFolders& folders);

// Looks for the video and, for one that is gone, names its thumbnails;
// changes nothing, and may run on any thread ahead of the entry's turn.
VideoStatus probe_video(const VideoSearch& search, const EntryNames& names);

// Where the search is PicTakenOutAhead, moves the thumbnails that
// probe_video named into the holding folder, those in pic first, then
// those only earlier holding folders have, noting each failure for
// check_video to report when the entry's turn comes; in a dry run there is
// nothing to do. May run on any thread.
void take_out_thumbnails_ahead(const VideoSearch& search, VideoStatus& status);

// A tidy, which takes a missing video's thumbnails out of pic, or a dry
// run, which only reports what a tidy would take out.
enum class RunKind { tidy, dry_run };

// What the check found of an entry's video: there (or kept as if it were),
// or gone.
enum class Found { present, gone };

// Acts on what probe_video and take_out_thumbnails_ahead found for the entry
// on `line`; a gone video's thumbnails are reported as taken out, or, in a
// dry run, as a tidy would take them out. A video whose existence the
// system could not establish is kept as existing, with a notice and the
// system's reason, and so is one found only under the line's other layout,
// and one whose name is refused.
Found check_video(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                  RunKind kind, std::int32_t line);

// Reports each of the `thumbnails` in pic of the entry `name` that a run
// would take out, shown as pic spells it; or that there is none.
void report_thumbnail(const VideoFolders& folders, std::string_view name,
                      const std::vector<std::string>& thumbnails);
