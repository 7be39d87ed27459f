// SPDX-License-Identifier: MIT
// Makes the new list without the recorded lines and puts it in the old
// list's place in one step.
#pragma once

#include "buffered_io.h"
#include "platform.h"

inline constexpr const char* NEW_LIST_FILE_NAME = "tmp_list.txt";

// Copies `list` to `out` leaving out the lines whose numbers `line_file`
// holds in ascending order, and reports each line left out. False as soon as
// a write to `out` fails.
bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out);

// Replaces the list (the file the count pass saw) by a copy without the lines
// recorded in `line_file`. The old list stays as it was unless the new one
// has been written completely.
void rewrite_list(ByteReader& line_file, const platform::FileIdentity& list_identity);
