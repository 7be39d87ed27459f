#include "video_check.h"

#include <new>

#include "messages.h"

namespace {

// Present if any reading is present; otherwise uncertain if any reading was.
platform::Probe probe_readings(const platform::Directory& movie,
                               const std::vector<std::string>& readings) {
    platform::Probe result = platform::Probe::missing;
    for (const std::string& reading : readings) {
        platform::Probe probe = platform::probe_file(movie, reading);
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
// is not a plain file name, which cannot be a video in movie and must not
// lead a removal out of pic.
std::vector<std::string> readings_of(std::string_view name) {
    if (!platform::is_plain_name(name)) {
        return {};
    }
    return platform::name_readings(name);
}

// The entry leaves the list all the same (its video is gone); the notice
// tells the user that a file stayed, which no later run will find again.
void left_behind(const std::string& thumbnail, const Reason& reason) {
    print(MSG_THUMBNAIL_NOT_REMOVED, thumbnail);
    print_reason(reason);
}

int act_on_status(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                  Thumbnails thumbnails) {
    if (status.probe == platform::Probe::uncertain) {
        print(MSG_VIDEO_UNCERTAIN, name);
    }
    if (status.probe != platform::Probe::missing) {
        return 0;
    }
    print(MSG_VIDEO_MISSING, name);
    if (thumbnails == Thumbnails::report) {
        report_thumbnail(folders, name, status.readings);
    } else {
        print(MSG_DELETE_THUMBNAIL);
        delete_thumbnail(folders, name, status.readings);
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

std::string thumbnail_name(std::string_view name) {
    return std::string(name) + std::string(THUMBNAIL_SUFFIX);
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

VideoStatus probe_video(const platform::Directory& movie, std::string_view name) {
    VideoStatus status;
    try {
        status.readings = readings_of(name);
        status.probe = probe_readings(movie, status.readings);
    } catch (const std::bad_alloc&) {
        status.out_of_memory = true;
    }
    return status;
}

int check_video(const VideoFolders& folders, std::string_view name, const VideoStatus& status,
                Thumbnails thumbnails) {
    if (status.out_of_memory) {
        error_exit(MSG_NO_MEMORY);
    }
    try {
        return act_on_status(folders, name, status, thumbnails);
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
