// SPDX-License-Identifier: MIT
// The names of the collection's folders and of a video's thumbnails, as the
// entry check looks for them in pic and the holds keep them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "movie_listing.h"
#include "name_escapes.h"

inline constexpr const char* MOVIE_DIRECTORY = "movie";
inline constexpr const char* PIC_DIRECTORY = "pic";
inline constexpr std::string_view THUMBNAIL_SUFFIX = ".jpg";

// The stored name with each backslash that is no trail byte of a CP932
// character (as in ソ or 表) made a '/': a list written on Windows separates
// folders so.
std::string with_slashes(std::string_view stored_name);

// The thumbnail's name of the video `name`.
std::string thumbnail_name(std::string_view name);

// Adds `name` to `names` unless they have it.
void add_new(std::vector<std::string>& names, std::string name);

// Whether the tool will not look up `stored_name`: one that would lead out
// of movie (a ".." part, a root, a drive or ':') or that a NUL would cut short.
bool is_refused_name(std::string_view stored_name);

// The names in pic under which the thumbnails of a gone video, named
// `name` in the list, may be: every name pic's listing holds whose spelling
// key is that of a reading of the name + ".jpg"; and each such spelling that
// pic can hold whose key the listing shows no name of (a share may list a
// name otherwise than it looks it up). Without a listing, the
// spellings alone. None for a name that is no plain file name, which must
// not lead a removal out of pic. Each is spelled as pic's client is asked
// for it: as the listing shows it, or, without a listing, with
// `unlisted_escapes`.
std::vector<std::string> thumbnails_of(const PicListing* pic_names, std::string_view name,
                                       NameEscapes unlisted_escapes);
