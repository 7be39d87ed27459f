// SPDX-License-Identifier: MIT
// tmp_tidy.txt, the record of one replacement of the list, in record.h's
// format: its fields, read and checked. What writes it is in last_tidy.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "last_tidy.h"
#include "record.h"

// A hold's name as a record gives it: one folder directly inside
// HOLDING_FOLDER. The records lie in the user's folders, and a name that
// leads elsewhere would have a tidy delete what is there.
bool is_hold_name(std::string_view name);

// The names among `names` that are hold names.
std::vector<std::string> hold_names(std::vector<std::string> names);

// A record that is not whole names nothing: it was written and synced
// before anything it names was made.
RecordState read_record(platform::FileSystem& disk, TidyRecord& record);
