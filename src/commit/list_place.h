// SPDX-License-Identifier: MIT
// Where a replacement makes the new list and the new backup, beside the
// list, and what earlier runs left there.
#pragma once

#include <cstdint>
#include <string>

#include "file_system.h"
#include "lock.h"

// Where the new list is made and which file it replaces. A list that is a
// symbolic link stays one: the file it leads to is replaced, and the new
// list is made beside that file, so that the rename stays in one directory.
struct ListPlace {
    std::string list;
    std::string new_list;
    std::string backup_scratch;
    // The list is the collection's own, not the file a link leads to, in a
    // folder that may be the user's.
    bool in_collection = true;
};

// The place of `list` for the run that holds `lock`: its scratch names
// beside it, each one nothing has yet.
ListPlace where_the_list_is(platform::FileSystem& disk, const RunLock& lock,
                            const std::string& list);

// The backup's scratch that an earlier version, whose scratch names were
// fixed, left in the collection goes only when it is another name of the
// list itself; any other may be the only old list left by a run that could
// not give it the backup's name, and is kept, with a notice.
void clear_stale_backup(platform::FileSystem& disk, const ListPlace& place,
                        const platform::FileIdentity& list_identity);

// A backup scratch that a run of this computer made as another name of the
// list and could not remove again (Windows removes no name of a file that
// a player holds open) is the tool's own: under the collection's lock no
// run that made it is working, and being the list itself, it goes without
// loss. Any other file of such a name is another list, and stays. How many
// of the list's names were such, as names the user did not give it; the
// list's names are to be counted before, as Windows counts a removed name
// of a file held open until it is closed.
std::uint32_t clear_left_scratch_links(platform::FileSystem& disk, const ListPlace& place,
                                       const platform::FileIdentity& list_identity,
                                       const std::string& own_scratch);
