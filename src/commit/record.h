// SPDX-License-Identifier: MIT
// The records a run leaves for the runs after it (tmp_tidy.txt beside the
// list, last-tidy.txt among the held thumbnails), read and written here
// alone. A record is text: a first line "<title> <version>", then one line
// "<key> <value>" a field, in any order, a key given once for each item of
// a list, and a line "end". One without its end was cut short. Whole
// lines after the end are fields added once what they say was on the disk
// (a record is made before the files it names are written). A key
// a reader does not know is passed over: a field added later is one line
// written and one line read, and a record written before it simply lacks
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_system.h"
#include "system_error.h"

class RecordFields {
  public:
    // False when `value` holds a line end, which no field can be read back
    // with; nothing is added then.
    bool add(std::string key, std::string value);
    void add(std::string key, std::int64_t value);

    // The first value of `key`; nothing where the record has none.
    std::optional<std::string> text(std::string_view key) const;
    // The first value of `key` as a number; nothing where there is none or
    // it is no number.
    std::optional<std::int64_t> number(std::string_view key) const;
    // Every value of `key`, in order.
    std::vector<std::string> list(std::string_view key) const;

    bool operator==(const RecordFields&) const = default;

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
    friend std::string record_text(std::string_view title, int version, const RecordFields& fields);
};

// A record as its lines, the fields in the order added.
std::string record_text(std::string_view title, int version, const RecordFields& fields);

struct ParsedRecord {
    int version = 0;
    RecordFields fields;
};

// The fields of `text`, a record of `title`; nothing for a record cut short
// or of another title.
std::optional<ParsedRecord> parse_record(std::string_view text, std::string_view title);

enum class RecordState { none, cut_short, readable };

struct ReadRecord {
    RecordState state = RecordState::none;
    ParsedRecord record;
};

// Reads the record `path` of `title`. Nothing there is `none`; one that is
// there but cannot be read ends the run, saying so, after `before_stopping`
// (where given) has been told why.
ReadRecord read_record_file(platform::FileSystem& disk, const std::string& path,
                            std::string_view title,
                            void (*before_stopping)(platform::SystemError) = nullptr);

// How far making a record came: `made`, whether the file was created (a
// failure after it is one of writing it, and the file is removed again).
struct RecordWritten {
    platform::Status status;
    bool made = false;
};

// Makes the file `name` in `folder`, only where nothing has its name, with
// `text`, synced.
RecordWritten create_record_file(platform::FileSystem& disk, const platform::Directory& folder,
                                 const std::string& name, const std::string& text);

// Puts `text` in the place of the file `name` in `folder` in one step:
// written and synced under `scratch` there (one left there is a killed
// run's, and goes first), renamed over `name`, the folder synced.
platform::Status replace_record_file(platform::FileSystem& disk, const platform::Directory& folder,
                                     const std::string& name, const std::string& scratch,
                                     const std::string& text);
