// SPDX-License-Identifier: MIT
// The layout of qx_flv_list.dat: a fixed prefix, the video's file name, and
// a closing title tag on every line. Reads the list for the driver in two
// passes: one that counts its LF bytes and one that hands out the names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "buffered_io.h"
#include "file_content.h"
#include "file_system.h"
#include "messages.h"
#include "system_error.h"

inline constexpr const char* LIST_FILE_NAME = "qx_flv_list.dat";
inline constexpr std::int64_t ENTRY_PREFIX_LEN = 15;
inline constexpr std::string_view TITLE_CLOSE_TAIL = "/title>";
inline constexpr std::string_view TITLE_OPEN_TAG = "<title>";

// The bytes a non-matching '<' takes with it; none of them is tested as the
// start of a tag.
inline constexpr std::size_t TAG_TEST_SPAN = 8;

enum class LineKind { entry, no_name, end_of_list };

// An entry's name as the list holds it, and, for a line in another layout,
// the name between its opening <title> (which does not end at byte 15) and
// the closing tag; empty for a line in the usual layout.
struct EntryNames {
    std::string name;
    std::string in_other_layout;
};

struct ScannedLine {
    LineKind kind = LineKind::end_of_list;
    // For an entry: the offset of the tag's '<' minus the prefix, which is
    // negative when the tag begins inside the prefix.
    std::int64_t name_length = 0;
    // For a line without a name: whether it holds more than an optional CR.
    bool has_content = false;
};

// Reads one line from the position at its start up to and including its LF
// (or the end of the list), putting the bytes of its name into `names`.
// Never reads past the line's end.
ScannedLine scan_entry_line(ByteReader& list, EntryNames& names);

// Whether the '<' just read starts a closing title tag. On false, the bytes
// the test looked at are left for the caller to take, as part of the line.
bool at_title_close_tag(ByteReader& list);

// The state of the entry pass.
struct ListReader {
    // Where the list is read.
    platform::FileSystem& disk;
    std::optional<ByteReader> list_file = std::nullopt;
    bool finished = false;
    // What the count pass saw; every later pass must see the same file.
    platform::FileIdentity identity = {};
    // What the count pass read: the list as the record knows it.
    FileContent content = {};
    // The first line whose closing tag begins inside the prefix, which will
    // end the entry pass; 0 when there is none.
    std::int32_t tag_in_prefix_line = 0;
};

// Counts the LF bytes of the list and notes which file was counted, what it
// holds, and the first line that will end the entry pass.
std::int32_t count_list_lines(ListReader& reader);

// Ends the run, as the entry pass would on reaching it, when the count pass
// found a line whose closing tag begins inside the prefix: before anything
// is changed, rather than after the thumbnails of the entries above it are
// gone.
void refuse_line_ending_the_pass(const ListReader& reader);

// What the entry pass meets on one line. Scanning a line prints nothing and
// ends nothing; that waits until the line is reported, in list order, so
// lines can be scanned ahead of the ones being reported.
enum class LineEvent {
    entry,
    silent_line,
    unreadable_line,
    // The closing tag begins inside the prefix: the name's length is negative.
    tag_in_prefix,
    name_too_long,
    read_failed,
    end_of_list
};

// Scans the next line of the entry pass, putting an entry's names into
// `names`, and why reading failed into `error` for read_failed. After an
// event that ends the pass, only end_of_list follows.
LineEvent scan_next_line(ListReader& reader, EntryNames& names, platform::SystemError& error);

// What the entry pass does on reaching a scanned line: prints the notice of
// a line without a name or the name of an entry, or ends the run. Returns
// true for an entry. `entry_line` advances once for every line, named or
// not, so that afterwards it is one above the line number of the entry.
bool report_line(LineEvent event, const std::string& name, platform::SystemError error,
                 std::int32_t& entry_line);

// Closes the list if the entry pass still holds it.
void end_entry_pass(ListReader& reader);

// Opens the list at `path` (its name, or the file a link of that name leads
// to) for reading; a list that is not there is reported with `missing`, one
// that is there but cannot be opened with the system's reason, and the run
// ends.
platform::File open_list_at(platform::FileSystem& disk, const std::string& path,
                            const Message& missing);

// Opens the list again for a later pass, ending the run if it is gone or is
// no longer the file that was counted.
ByteReader reopen_list(platform::FileSystem& disk, const platform::FileIdentity& identity,
                       bool text, const Message& missing);
