// SPDX-License-Identifier: MIT
// What an entry's name means as a file name: whether it names a file
// directly inside a folder, the spellings it may have on disk, and whether a
// path would lead out of the folder it is looked up in. Written once; the
// platforms differ only in the facts text_conversion.h gives (how a system spells
// a name, and which characters are path syntax).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which names a directory was seen to hold, when it was listed: only valid
// UTF-8 ones (a share, a UTF-8 disk), also others, or unknown (the listing
// failed). Where names are bytes (POSIX) it decides which spellings of a
// name can be there and which is tried first; Windows holds UTF-16 names,
// each reading one of them.
enum class HeldNames { utf8_only, any, unknown };

// Whether an entry name can only name a file directly inside a directory.
bool is_plain_name(std::string_view stored_name);

// The spellings under which an entry name (CP932 bytes, as stored in the
// list) may be found on disk in a directory holding `held`, the likelier one
// first, without repeats; none of them holds path syntax.
std::vector<std::string> name_readings(std::string_view stored_name,
                                       HeldNames held = HeldNames::any);

// The spellings under which a name that holds a path (sub/x.flv) may be
// found below a directory, as name_readings gives them for a plain name.
std::vector<std::string> path_readings(std::string_view stored_name,
                                       HeldNames held = HeldNames::any);

// Whether `path`, names joined by the platform's separators, would reach
// out of the directory it is looked up in: from a root, through "..", or,
// on Windows, onto a drive or into a stream.
bool leaves_directory(std::string_view path);
