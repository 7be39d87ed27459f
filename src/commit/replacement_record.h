// SPDX-License-Identifier: MIT
// tmp_tidy.txt, the record of one replacement of the list, in record.h's
// format: its fields, written, read and checked, and removed once what it
// names is complete or rolled back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_content.h"
#include "file_system.h"
#include "files.h"
#include "record.h"

inline constexpr const char* TIDY_RECORD_NAME = "tmp_tidy.txt";

// What replaces the list: a tidy, which holds the thumbnails it takes out,
// or an undo, which brings a tidy's back.
enum class ReplacementKind { tidy, undo };

struct TidyRecord {
    ReplacementKind kind = ReplacementKind::tidy;
    // The list's path (the file a linked list leads to) and the two files
    // whose names it may hold.
    std::string list;
    platform::FileIdentity old_list;
    platform::FileIdentity new_list;
    std::string new_list_name;
    std::string backup_scratch;
    // The hold inside pic's HOLDING_FOLDER: the one a tidy makes, the one an
    // undo brings back; empty where there is none.
    std::string held;
    // The two lists by what they hold, which every computer sees alike
    // where each numbers the files itself. A record of an earlier version
    // knows neither; one whose new list was not yet written and synced
    // knows no new one, and names a replacement not yet committed.
    std::optional<FileContent> old_content = std::nullopt;
    std::optional<FileContent> new_content = std::nullopt;
    // A tidy's file of line numbers, which a run on another computer, where
    // the lock was removed by hand, has no other way to know.
    std::string line_file = {};
};

// Writes the record, synced; ends the run, nothing changed, if it cannot.
// The record stays open, for record_new_list.
platform::File write_tidy_record(platform::FileSystem& disk, const TidyRecord& record);

// Adds the content of the new list, written and synced, to the record that
// `file` holds open, synced, and closes it; ends the run if it cannot.
void record_new_list(platform::FileSystem& disk, platform::File file, const FileContent& content);

// Removes the record once what it names is complete or rolled back.
void remove_tidy_record(platform::FileSystem& disk);

// Whether a record is there that names the files a killed run made: one
// that is whole (one cut short names nothing).
bool record_names_files(platform::FileSystem& disk);

// A hold's name as a record gives it: one folder directly inside
// HOLDING_FOLDER. The records lie in the user's folders, and a name that
// leads elsewhere would have a tidy delete what is there.
bool is_hold_name(std::string_view name);

// The names among `names` that are hold names.
std::vector<std::string> hold_names(std::vector<std::string> names);

// A record that is not whole names nothing: it was written and synced
// before anything it names was made.
RecordState read_record(platform::FileSystem& disk, TidyRecord& record);
