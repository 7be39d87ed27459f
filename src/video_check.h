// Whether an entry's video is still in movie, and the removal of the
// thumbnail in pic when it is not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

inline constexpr const char* MOVIE_DIRECTORY = "movie";
inline constexpr const char* PIC_DIRECTORY = "pic";
inline constexpr std::string_view THUMBNAIL_SUFFIX = ".jpg";

struct VideoFolders {
    platform::Directory movie;
    // Without pic there is no thumbnail to remove; when it could not be
    // opened, each removal tries again.
    std::optional<platform::Directory> pic;
};

// Opens movie and pic. Without a movie folder every video would look
// missing and the run would empty the list, so that ends the run instead.
VideoFolders open_video_folders();

// 0 when the video exists, 1 when it is missing; a missing video's thumbnail
// is removed. A video whose existence the system could not establish is
// kept as existing, with a notice.
int check_video(const VideoFolders& folders, std::string_view name);

// Removes `<reading>.jpg` from pic for each reading of the name.
void delete_thumbnail(const VideoFolders& folders, const std::vector<std::string>& readings);
