// SPDX-License-Identifier: MIT
#include "video_check.h"

#include <algorithm>
#include <new>

#include "arguments.h"
#include "commit/commit.h"
#include "file_names.h"
#include "folders.h"
#include "messages.h"
#include "spelling_key.h"
#include "system_error.h"
#include "text_conversion.h"

namespace {

// What looking under a name's spellings found, and why the system could not
// tell, where it said.
struct Finding {
    platform::Probe probe = platform::Probe::missing;
    platform::SystemError reason;
};

Finding finding_of(const platform::Result<platform::Looked>& looked) {
    if (!looked) {
        return {probe_of_failure(looked.error()), looked.error()};
    }
    switch (*looked) {
        case platform::Looked::file:
            return {platform::Probe::present, {}};
        case platform::Looked::directory:
            break;
    }
    // A folder is no video, whatever it is called.
    return {platform::Probe::missing, {}};
}

// Present if `look_up` finds any reading present; otherwise uncertain, with
// the first reason, if it found any reading uncertain.
template <typename LookUp>
Finding first_present(const std::vector<std::string>& readings, LookUp look_up) {
    Finding result;
    for (const std::string& reading : readings) {
        const Finding found = look_up(reading);
        if (found.probe == platform::Probe::present) {
            return found;
        }
        if (found.probe == platform::Probe::uncertain &&
            result.probe != platform::Probe::uncertain) {
            result = found;
        }
    }
    return result;
}

// The spelling keys of the name read as CP932 (as the list is kept) and as
// UTF-8 (a list an editor saved in UTF-8), without repeats.
std::vector<std::string> keys_of(std::string_view name) {
    std::vector<std::string> keys;
    std::optional<std::string> cp932 = platform::cp932_to_utf8(name);
    if (std::optional<std::string> key = cp932 ? spelling_key(*cp932) : std::nullopt) {
        keys.push_back(std::move(*key));
    }
    std::optional<std::string> utf8 = spelling_key(name);
    if (utf8 && (keys.empty() || keys.front() != *utf8)) {
        keys.push_back(std::move(*utf8));
    }
    return keys;
}

// What a listing holds under any of the keys: a file under one, else a name
// it cannot tell about under one, else nothing.
template <typename LookUp>
MovieListing::Listed listed_under(const std::vector<std::string>& keys, LookUp look_up) {
    MovieListing::Listed result = MovieListing::Listed::absent;
    for (const std::string& key : keys) {
        const MovieListing::Listed found = look_up(key);
        if (found == MovieListing::Listed::file) {
            return found;
        }
        if (found == MovieListing::Listed::unsure) {
            result = found;
        }
    }
    return result;
}

MovieListing::Listed listed(const MovieListing* listing, const std::vector<std::string>& keys) {
    if (!listing) {
        return MovieListing::Listed::absent;
    }
    return listed_under(keys, [&](const std::string& key) { return listing->look_up(key); });
}

// No file system holds a name longer than this; a look at one tells why.
constexpr std::size_t LONGEST_NAME = 255;

// Whether a look may find what no listing shows under this key: a DOS short
// name (VIDEO~1.FLV) on a FAT or NTFS volume, or a name too long to be held,
// whose look says why it cannot be.
bool only_a_look_tells(const std::string& key) {
    if (key.size() > LONGEST_NAME) {
        return true;
    }
    for (std::size_t at = key.find('~'); at != std::string::npos; at = key.find('~', at + 1)) {
        if (at + 1 < key.size() && key[at + 1] >= '0' && key[at + 1] <= '9') {
            return true;
        }
    }
    return false;
}

// What the second listing holds under the keys of a name the first lacks,
// where it can tell: never for a path below movie, which no listing of
// movie shows, nor for a name that has no key or that only a look tells of.
std::optional<MovieListing::Listed> listed_again(const VideoSearch& search, const std::string& name,
                                                 const std::vector<std::string>& keys) {
    const MovieListing* again = search.listed_again;
    if (!again || !search.listing || !search.listing->shows_every_name() ||
        !again->shows_every_name() || keys.empty() || !is_plain_name(name) ||
        std::any_of(keys.begin(), keys.end(), only_a_look_tells)) {
        return std::nullopt;
    }
    return listed(again, keys);
}

// Looks for the video under the plain name's own spellings, or as the path
// below movie that a name with a separator spells, under the spellings that
// a movie holding `held` can have, each asked for as movie's client spells
// it.
Finding look(platform::Folders& disk, const platform::Directory& movie, const std::string& name,
             HeldNames held, NameEscapes escapes) {
    if (is_plain_name(name)) {
        return first_present(name_readings(name, held), [&](const std::string& reading) {
            return finding_of(disk.probe_file(movie, escaped(reading, escapes)));
        });
    }
    return first_present(path_readings(name, held), [&](const std::string& path) {
        if (leaves_directory(path)) {
            return Finding{probe_of_failure(platform::access_denied), platform::access_denied};
        }
        return finding_of(disk.look_up_path(movie, escaped(path, escapes)));
    });
}

// Whether a video of this name is in movie. A file in the listing, found by
// the entry's own bytes or else by its keys, answers without a call of its
// own; what the listing does not hold, the second
// listing answers where it can, and is otherwise looked for as before, so
// that a file made since, one the listing could not read, or one a share
// lists under another spelling, is still found. A name the
// listing holds without saying what it is (a link, say) may be the video
// under another spelling: unless the look finds it, nobody can tell, and the
// entry is kept.
Finding presence(const VideoSearch& search, std::string_view stored_name) {
    if (is_refused_name(stored_name)) {
        return {platform::Probe::uncertain, {}};
    }
    const std::string name = with_slashes(stored_name);
    // Most entries' bytes are those of a listed name, and need no key.
    if (search.listing && search.listing->lists_file_named(name)) {
        return {platform::Probe::present, {}};
    }
    const std::vector<std::string> keys = keys_of(name);
    MovieListing::Listed in_listing = listed(search.listing, keys);
    if (in_listing == MovieListing::Listed::absent) {
        const std::optional<MovieListing::Listed> again = listed_again(search, name, keys);
        if (again == MovieListing::Listed::absent) {
            return {platform::Probe::missing, {}};
        }
        in_listing = again.value_or(in_listing);
    }
    if (in_listing == MovieListing::Listed::file) {
        return {platform::Probe::present, {}};
    }
    const HeldNames held = search.listing ? search.listing->held_names() : HeldNames::unknown;
    const NameEscapes escapes = search.listing ? search.listing->escapes() : NameEscapes::none;
    const Finding found = look(search.disk, search.movie, name, held, escapes);
    if (in_listing == MovieListing::Listed::unsure && found.probe == platform::Probe::missing) {
        return {platform::Probe::uncertain, {}};
    }
    return found;
}

// The names pic's listing holds, where it could be listed.
const PicListing* pic_names(const VideoSearch& search) {
    if (const PicListed* listed = std::get_if<PicListed>(&search.pic)) {
        return &listed->names;
    }
    if (const PicTakenOutAhead* removing = std::get_if<PicTakenOutAhead>(&search.pic)) {
        return &removing->names;
    }
    return nullptr;
}

// The entry leaves the list all the same (its video is gone); the notice
// tells the user that the thumbnail stayed in pic, which no later run will
// find again.
void left_behind(const std::string& thumbnail, const Reason& reason) {
    print(MSG_THUMBNAIL_NOT_REMOVED, thumbnail);
    print_reason(reason);
}

Found act_on_status(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                    RunKind kind, std::int32_t line) {
    if (status.refused) {
        print(MSG_NAME_REFUSED, name);
        return Found::present;
    }
    if (status.probe == platform::Probe::uncertain) {
        print(MSG_VIDEO_UNCERTAIN, name);
        if (status.uncertain_reason.code != 0) {
            print_reason({name, status.uncertain_reason});
        }
    }
    if (status.in_other_layout) {
        print(MSG_OTHER_LAYOUT, line);
    }
    if (status.probe != platform::Probe::missing) {
        return Found::present;
    }
    print(MSG_VIDEO_MISSING, name);
    if (kind == RunKind::dry_run) {
        report_thumbnail(folders, name, status.thumbnails);
        return Found::gone;
    }
    print(MSG_DELETE_THUMBNAIL);
    for (platform::SystemError error : status.removal_failures) {
        left_behind(thumbnail_name(name), {thumbnail_name(name), error});
    }
    for (const auto& [path, error] : status.not_carried) {
        print(MSG_THUMBNAIL_NOT_CARRIED, path);
        print_reason({path, error});
    }
    return Found::gone;
}

// The pic the run holds, or, when it could not be opened at the start, pic
// opened again into `reopened`: one passing error must not leave every
// thumbnail of the run behind while their entries leave the list.
const std::optional<platform::Directory>& pic_folder(const VideoFolders& folders,
                                                     std::optional<platform::Directory>& reopened) {
    if (!folders.pic) {
        reopened = platform::opened(folders.disk.open_directory(PIC_DIRECTORY));
    }
    return folders.pic ? folders.pic : reopened;
}

}  // namespace

VideoFolders open_video_folders(platform::Folders& disk) {
    platform::Result<platform::Directory> movie = disk.open_directory(MOVIE_DIRECTORY);
    if (!movie && platform::is_no_answer(movie.error())) {
        report_failure_and_stop({MSG_SHARE_NOT_ANSWERING}, MOVIE_DIRECTORY, movie.error());
    }
    if (!movie) {
        report_failure_and_stop({MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY}, MOVIE_DIRECTORY,
                                movie.error());
    }
    return {disk, std::move(*movie), platform::opened(disk.open_directory(PIC_DIRECTORY))};
}

platform::Probe probe_of_failure(platform::SystemError error) {
    if (platform::is_not_there(error)) {
        return platform::Probe::missing;
    }
    return platform::is_held_open(error) ? platform::Probe::present : platform::Probe::uncertain;
}

void refuse_pic_without_removals(const VideoFolders& folders) {
    if (folders.pic) {
        const platform::Status removals = folders.disk.may_remove_in(*folders.pic);
        if (!removals) {
            report_failure_and_stop({MSG_PIC_REFUSES_REMOVAL}, folders.pic->path(),
                                    removals.error());
        }
        return;
    }
    // A pic that is there but could not be opened holds thumbnails the run
    // could neither take out nor keep for the undo.
    const platform::Result<platform::Directory> pic = folders.disk.open_directory(PIC_DIRECTORY);
    if (pic) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, pic->path());
    }
    if (!platform::is_not_there(pic.error())) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, PIC_DIRECTORY, pic.error());
    }
}

namespace {

// The names the earlier holding folders list among the thumbnails of the
// entry's names, as thumbnails_of finds them in pic.
std::vector<std::pair<EarlierHold*, std::string>> in_earlier_holds(const VideoSearch& search,
                                                                   const EntryNames& names) {
    std::vector<std::pair<EarlierHold*, std::string>> found;
    const PicTakenOutAhead* taking = std::get_if<PicTakenOutAhead>(&search.pic);
    if (!taking) {
        return found;
    }
    for (const std::unique_ptr<EarlierHold>& hold : taking->held.earlier()) {
        for (const std::string* name : {&names.name, &names.in_other_layout}) {
            for (std::string& thumbnail :
                 name->empty() ? std::vector<std::string>()
                               : thumbnails_of(&hold->names, *name, hold->names.escapes())) {
                if (hold->names.lists(thumbnail)) {
                    found.emplace_back(hold.get(), std::move(thumbnail));
                }
            }
        }
    }
    return found;
}

}  // namespace

VideoStatus probe_video(const VideoSearch& search, const EntryNames& names) {
    VideoStatus status;
    try {
        status.refused = is_refused_name(names.name);
        Finding found = presence(search, names.name);
        // A line in another layout names its video elsewhere; found there,
        // the line stays. Gone under both, it loses the thumbnails of both.
        const bool other_layout = !names.in_other_layout.empty();
        if (found.probe == platform::Probe::missing && other_layout) {
            found = presence(search, names.in_other_layout);
            status.in_other_layout = found.probe == platform::Probe::present;
        }
        status.probe = found.probe;
        status.uncertain_reason = found.reason;
        if (status.probe == platform::Probe::missing) {
            const PicListing* in_pic = pic_names(search);
            // Pic lies beside movie: where it could not be listed, movie's
            // client tells how to spell its names.
            const NameEscapes escapes =
                search.listing ? search.listing->escapes() : NameEscapes::none;
            status.thumbnails = thumbnails_of(in_pic, names.name, escapes);
            for (std::string& thumbnail :
                 other_layout ? thumbnails_of(in_pic, names.in_other_layout, escapes)
                              : std::vector<std::string>()) {
                add_new(status.thumbnails, std::move(thumbnail));
            }
            // A thumbnail pic lists is the one taken out; only without one
            // is an earlier holding folder's carried.
            if (std::none_of(status.thumbnails.begin(), status.thumbnails.end(),
                             [&](const std::string& thumbnail) {
                                 return in_pic && in_pic->lists(thumbnail);
                             })) {
                status.in_earlier = in_earlier_holds(search, names);
            }
        }
    } catch (const std::bad_alloc&) {
        status.out_of_memory = true;
    }
    return status;
}

namespace {

// Moves the thumbnail into the holding folder. One that pic's listing
// showed stays in pic when it cannot be moved, whatever the reason, and is
// named: a tidy never makes a thumbnail unrecoverable. A spelling the
// listing did not show, that no file can have, names nothing.
void take_out(const PicTakenOutAhead& pic, const std::string& thumbnail, VideoStatus& status) {
    const platform::Result<platform::Moved> moved =
        pic.held.take_in(thumbnail, pic.names.lists_as_file(thumbnail));
    if (moved && *moved == platform::Moved::moved) {
        ++status.held;
        return;
    }
    if (moved && *moved == platform::Moved::not_there) {
        return;
    }
    const platform::SystemError error = moved ? platform::name_exists : moved.error();
    if (!moved && platform::no_file_can_have_name(error) && !pic.names.lists(thumbnail)) {
        return;
    }
    status.removal_failures.push_back(error);
}

// Carries a thumbnail that an earlier tidy holds into this tidy's holding
// folder, so that the earlier one can go. One that cannot leave keeps its
// folder, and is named.
void carry(const PicTakenOutAhead& pic, EarlierHold& from, const std::string& thumbnail,
           VideoStatus& status) {
    const platform::Result<platform::Moved> moved = pic.held.carry_in(from, thumbnail);
    if (moved && *moved == platform::Moved::moved) {
        ++status.held;
    } else if (!moved || *moved == platform::Moved::name_taken) {
        status.not_carried.emplace_back(
            platform::argument_in_cp932(from.folder.path() + "/" + thumbnail),
            moved ? platform::name_exists : moved.error());
    }
}

}  // namespace

void take_out_thumbnails_ahead(const VideoSearch& search, VideoStatus& status) {
    const PicTakenOutAhead* removing = std::get_if<PicTakenOutAhead>(&search.pic);
    if (!removing || status.probe != platform::Probe::missing || status.out_of_memory) {
        return;
    }
    try {
        for (const std::string& thumbnail : status.thumbnails) {
            take_out(*removing, thumbnail, status);
        }
        for (const auto& [hold, thumbnail] : status.in_earlier) {
            carry(*removing, *hold, thumbnail, status);
        }
    } catch (const std::bad_alloc&) {
        status.out_of_memory = true;
    }
}

Found check_video(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                  RunKind kind, std::int32_t line) {
    if (status.out_of_memory) {
        report_failure_and_stop({MSG_NO_MEMORY});
    }
    try {
        return act_on_status(folders, name, status, kind, line);
    } catch (const std::bad_alloc&) {
        report_failure_and_stop({MSG_NO_MEMORY});
    }
}

namespace {

// A thumbnail as pic holds it, among the messages' CP932 bytes: the list's
// own bytes where pic spells it so, else pic's name read as UTF-8 (which
// its key was made from; on Windows every name), else its bytes as they are.
std::string shown_as_held(std::string_view name, const std::string& thumbnail) {
    if (thumbnail == thumbnail_name(name) || !platform::is_utf8(thumbnail)) {
        return thumbnail;
    }
    return platform::utf8_to_cp932(thumbnail);
}

}  // namespace

void report_thumbnail(const VideoFolders& folders, std::string_view name,
                      const std::vector<std::string>& thumbnails) {
    std::optional<platform::Directory> reopened;
    const std::optional<platform::Directory>& pic = pic_folder(folders, reopened);
    bool any = false;
    for (const std::string& thumbnail : thumbnails) {
        // Named as pic holds it, which may be spelled otherwise than the
        // list: the file the run would take out.
        if (pic && folders.disk.file_exists_in(*pic, thumbnail)) {
            print(MSG_DRY_RUN_THUMBNAIL, shown_as_held(name, thumbnail));
            any = true;
        }
    }
    if (!any) {
        print(MSG_DRY_RUN_NO_THUMBNAIL);
    }
}
