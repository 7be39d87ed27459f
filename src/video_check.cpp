// SPDX-License-Identifier: MIT
#include "video_check.h"

#include <new>

#include "messages.h"
#include "spelling_key.h"

namespace {

// Present if `look_up` finds any reading present; otherwise uncertain if it
// found any reading uncertain.
template <typename LookUp>
platform::Probe first_present(const std::vector<std::string>& readings, LookUp look_up) {
    platform::Probe result = platform::Probe::missing;
    for (const std::string& reading : readings) {
        platform::Probe probe = look_up(reading);
        if (probe == platform::Probe::present) {
            return probe;
        }
        if (probe == platform::Probe::uncertain) {
            result = probe;
        }
    }
    return result;
}

// The readings under which a plain name is looked for; none for a name that
// is not a plain file name, which must not lead a removal out of pic.
std::vector<std::string> readings_of(std::string_view name) {
    if (!platform::is_plain_name(name)) {
        return {};
    }
    return platform::name_readings(name);
}

// What the listing holds under the name, read as CP932 (as the list is
// kept) or as UTF-8 (a list an editor saved in UTF-8).
MovieListing::Listed listed(const MovieListing* listing, std::string_view name) {
    if (!listing) {
        return MovieListing::Listed::absent;
    }
    std::optional<std::string> cp932 = platform::cp932_to_utf8(name);
    std::optional<std::string> key = cp932 ? spelling_key(*cp932) : std::nullopt;
    MovieListing::Listed as_cp932 = key ? listing->look_up(*key) : MovieListing::Listed::absent;
    if (as_cp932 == MovieListing::Listed::file) {
        return as_cp932;
    }
    std::optional<std::string> utf8 = spelling_key(name);
    MovieListing::Listed as_utf8 =
        utf8 && utf8 != key ? listing->look_up(*utf8) : MovieListing::Listed::absent;
    return as_utf8 == MovieListing::Listed::absent ? as_cp932 : as_utf8;
}

// Looks for the video under `readings`, the plain name's own spellings, or
// as the path below movie that a name with a separator spells.
platform::Probe look(const platform::Directory& movie, std::string_view name,
                     const std::vector<std::string>& readings) {
    if (platform::is_plain_name(name)) {
        return first_present(readings, [&movie](const std::string& reading) {
            return platform::probe_file(movie, reading);
        });
    }
    return first_present(platform::path_readings(name), [&movie](const std::string& path) {
        return platform::look_up_path(movie, path);
    });
}

// Whether a video of this name is in movie. A file in the listing answers
// without a call of its own; what the listing does not hold is looked for
// as before, so that a file made since, or one the listing could not read,
// is still found. A name the listing holds without saying what it is (a
// link, say) may be the video under another spelling: unless the look finds
// it, nobody can tell, and the entry is kept. The spellings looked under go
// into `readings`; a name the listing holds needs none.
platform::Probe presence(const VideoSearch& search, std::string_view name,
                         std::vector<std::string>& readings) {
    const MovieListing::Listed in_listing = listed(search.listing, name);
    if (in_listing == MovieListing::Listed::file) {
        return platform::Probe::present;
    }
    readings = readings_of(name);
    const platform::Probe found = look(search.movie, name, readings);
    if (in_listing == MovieListing::Listed::unsure && found != platform::Probe::present) {
        return platform::Probe::uncertain;
    }
    return found;
}

std::string thumbnail_name(std::string_view name) {
    return std::string(name) + std::string(THUMBNAIL_SUFFIX);
}

// Removes the missing video's thumbnails at once, under each spelling that
// may be there, noting each failure for check_video to report when the
// entry's turn comes.
void remove_now(const VideoSearch& search, VideoStatus& status) {
    for (const std::string& reading : status.readings) {
        const std::string thumbnail = thumbnail_name(reading);
        if ((!search.pic_names || search.pic_names->may_hold(thumbnail)) &&
            platform::remove_file_in(*search.removing_in, thumbnail) == platform::Removal::failed) {
            status.removal_failures.push_back(platform::last_error());
        }
    }
    status.thumbnail_removed = true;
}

// The entry leaves the list all the same (its video is gone); the notice
// tells the user that a file stayed, which no later run will find again.
void left_behind(const std::string& thumbnail, const Reason& reason) {
    print(MSG_THUMBNAIL_NOT_REMOVED, thumbnail);
    print_reason(reason);
}

int act_on_status(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                  Thumbnails thumbnails, std::int32_t line) {
    if (status.probe == platform::Probe::uncertain) {
        print(MSG_VIDEO_UNCERTAIN, name);
    }
    if (status.in_other_layout) {
        print(MSG_OTHER_LAYOUT, line);
    }
    if (status.probe != platform::Probe::missing) {
        return 0;
    }
    print(MSG_VIDEO_MISSING, name);
    if (thumbnails == Thumbnails::report) {
        report_thumbnail(folders, name, status.readings);
        return 1;
    }
    print(MSG_DELETE_THUMBNAIL);
    if (!status.thumbnail_removed) {
        delete_thumbnail(folders, name, status.readings);
    }
    for (platform::SystemError error : status.removal_failures) {
        left_behind(thumbnail_name(name), {thumbnail_name(name), error});
    }
    return 1;
}

// The pic the run holds, or, when it could not be opened at the start, pic
// opened again into `reopened`: one passing error must not leave every
// thumbnail of the run behind while their entries leave the list.
const std::optional<platform::Directory>& pic_folder(const VideoFolders& folders,
                                                     std::optional<platform::Directory>& reopened) {
    if (!folders.pic) {
        reopened = platform::open_directory(PIC_DIRECTORY);
    }
    return folders.pic ? folders.pic : reopened;
}

}  // namespace

VideoFolders open_video_folders() {
    std::optional<platform::Directory> movie = platform::open_directory(MOVIE_DIRECTORY);
    if (!movie) {
        error_exit(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY,
                   {MOVIE_DIRECTORY, platform::last_error()});
    }
    return {std::move(*movie), platform::open_directory(PIC_DIRECTORY)};
}

VideoStatus probe_video(const VideoSearch& search, const EntryNames& names) {
    VideoStatus status;
    try {
        status.probe = presence(search, names.name, status.readings);
        // A line in another layout names its video elsewhere; found there,
        // the line stays. Its thumbnail still goes by the stored name.
        if (status.probe == platform::Probe::missing && !names.in_other_layout.empty()) {
            std::vector<std::string> other_readings;
            status.probe = presence(search, names.in_other_layout, other_readings);
            status.in_other_layout = status.probe == platform::Probe::present;
        }
        if (status.probe == platform::Probe::missing && search.removing_in) {
            remove_now(search, status);
        }
    } catch (const std::bad_alloc&) {
        status.out_of_memory = true;
    }
    return status;
}

int check_video(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                Thumbnails thumbnails, std::int32_t line) {
    if (status.out_of_memory) {
        error_exit(MSG_NO_MEMORY);
    }
    try {
        return act_on_status(folders, name, status, thumbnails, line);
    } catch (const std::bad_alloc&) {
        error_exit(MSG_NO_MEMORY);
    }
}

void delete_thumbnail(const VideoFolders& folders, std::string_view name,
                      const std::vector<std::string>& readings) {
    std::optional<platform::Directory> reopened;
    const std::optional<platform::Directory>& pic = pic_folder(folders, reopened);
    const std::string thumbnail = thumbnail_name(name);
    if (!pic) {
        const platform::SystemError error = platform::last_error();
        // Without pic there is no thumbnail to leave behind.
        if (!readings.empty() && !platform::is_not_there(error)) {
            left_behind(thumbnail, {PIC_DIRECTORY, error});
        }
        return;
    }
    for (const std::string& reading : readings) {
        if (platform::remove_file_in(*pic, thumbnail_name(reading)) == platform::Removal::failed) {
            left_behind(thumbnail, {thumbnail, platform::last_error()});
        }
    }
}

void report_thumbnail(const VideoFolders& folders, std::string_view name,
                      const std::vector<std::string>& readings) {
    std::optional<platform::Directory> reopened;
    const std::optional<platform::Directory>& pic = pic_folder(folders, reopened);
    bool any = false;
    for (const std::string& reading : readings) {
        if (pic && platform::file_exists_in(*pic, thumbnail_name(reading))) {
            print(MSG_DRY_RUN_THUMBNAIL, thumbnail_name(name));
            any = true;
        }
    }
    if (!any) {
        print(MSG_DRY_RUN_NO_THUMBNAIL);
    }
}
