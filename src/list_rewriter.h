// SPDX-License-Identifier: MIT
// Makes the new list without the recorded lines and puts it in the old
// list's place in one step, keeping the old list as the backup.
#pragma once

#include <optional>
#include <string>

#include "buffered_io.h"
#include "platform.h"
#include "temporary_file.h"

inline constexpr const char* NEW_LIST_FILE_NAME = "tmp_list.txt";

// Copies `list` to `out` leaving out the lines whose numbers `line_file`
// holds in ascending order, and reports each line left out. False as soon as
// a write to `out` fails.
bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out);

// Where the new list is made and which file it replaces. A list that is a
// symbolic link stays one: the file it leads to is replaced, and the new
// list is made beside that file, so that the rename stays in one directory.
struct ListPlace {
    std::string list;
    std::string new_list;
    std::string backup_scratch;
    // Beside a linked list's file, in a folder that may be the user's, the
    // run makes only names of its own and removes nothing else; in the
    // collection a stale file of a run that died is replaced.
    bool in_collection = true;
};

// The replacement of the list the count pass saw (`list_identity`), made
// ready before the entry pass removes any thumbnail: the new list's file is
// created, with the old list's mode and owner, and the old list has its
// scratch name, so that a folder that refuses either fails the run with
// nothing changed. Whatever the run does not put in place goes again.
class ListReplacement {
  public:
    explicit ListReplacement(const platform::FileIdentity& list_identity);

    // Writes the new list without the lines recorded in `line_file` and
    // puts it in the list's place, the old list becoming the backup
    // (put_in_place). The old list stays as it was unless the new one has
    // been written completely; standard error says which is the case.
    void rewrite(ByteReader& line_file);

  private:
    const platform::FileIdentity list_identity_;
    ListPlace place_;
    std::optional<TemporaryFile> new_list_name_;
    std::optional<TemporaryFile> backup_scratch_;
    // Closed before the names above go.
    std::optional<ByteWriter> new_list_;
};

// Puts the finished new list `new_list` in the place of the list (still the
// file `list_identity`), the old list, already under its scratch name,
// becoming the backup: the list is the old one or the new one at every
// instant, and the backup the earlier one or the whole old list.
void put_in_place(const platform::FileIdentity& list_identity, const ListPlace& place,
                  TemporaryFile& new_list, TemporaryFile& backup_scratch);
