// SPDX-License-Identifier: MIT
// Makes the new list without the recorded lines and puts it in the old
// list's place in one step.
#pragma once

#include <string>

#include "buffered_io.h"
#include "platform.h"
#include "temporary_file.h"

inline constexpr const char* NEW_LIST_FILE_NAME = "tmp_list.txt";

// Where the new list is made and which file it replaces. A list that is a
// symbolic link stays one: the file it leads to is replaced, and the new
// list is made beside that file, so that the rename stays in one directory.
struct ListPlace {
    std::string list;
    std::string new_list;
};

ListPlace where_the_list_is();

// Creates the new list afresh with the permission bits and the owner of
// `list`, the list it is to replace; with `text`, LF is written by the
// platform's text rules.
ByteWriter create_new_list(const ListPlace& place, const ByteReader& list, bool text);

// Puts the finished new list (`new_list`, written and synced at
// place.new_list) in the place of the list, keeping the current list as
// its backup (<list>.bak): the one way a list is replaced. Ends the run,
// the list untouched, if the list is no longer the file the run read
// (`list_identity`), or if the backup cannot be made.
void put_new_list_in_place(const ListPlace& place, const platform::FileIdentity& list_identity,
                           TemporaryFile& new_list);

// Copies `list` to `out` leaving out the lines whose numbers `line_file`
// holds in ascending order, and reports each line left out. False as soon as
// a write to `out` fails.
bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out);

// Replaces the list (the file the count pass saw) by a copy without the lines
// recorded in `line_file`. The old list stays as it was unless the new one
// has been written completely.
void rewrite_list(ByteReader& line_file, const platform::FileIdentity& list_identity);
