// SPDX-License-Identifier: MIT
#include "last_tidy.h"

#include <limits>

#include "messages.h"
#include "replacement_record.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

// Turns a LastTidy into a titled text record and back, and keeps HOLDING_FOLDER in step with it.
// Both directions include last_tidy.def with their own LAST_TIDY_FIELD, so a field's kind picks
// its write_ and read_ functions by name. Reading goes from the file through RecordFields to a
// LastTidy, and ends in an empty one where the record is not readable or a field is refused.
// Writing asks says_something() first: the file is replaced when it is true, and otherwise
// removed, with the folder tried after it.
constexpr std::string_view LAST_TIDY_TITLE = "qxtidy last tidy";

constexpr int LAST_TIDY_VERSION = 1;

std::string last_tidy_path() {
    return held_path(LAST_TIDY_NAME);
}

// Used for writing and for matching on reading, so changing a spelling here makes files already
// written read as `none`.
constexpr std::string_view undo_text(UndoState undo) {
    switch (undo) {
        case UndoState::none:
            break;
        case UndoState::bringing_back:
            return "bringing-back";
        case UndoState::done:
            return "done";
    }
    return "none";
}

// Names this run made, or found as folders: none holds a line end.
void write_hold_name(RecordFields& fields, std::string_view key, const std::string& name) {
    static_cast<void>(fields.add(std::string(key), name));
}

void write_count(RecordFields& fields, std::string_view key, std::int32_t count) {
    fields.add(std::string(key), std::int64_t{count});
}

void write_undo_state(RecordFields& fields, std::string_view key, UndoState undo) {
    static_cast<void>(fields.add(std::string(key), std::string(undo_text(undo))));
}

// One field per name, all under the same key, which is how read_hold_names gets them back as a
// list; an empty vector adds no field.
void write_hold_names(RecordFields& fields, std::string_view key,
                      const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        write_hold_name(fields, key, name);
    }
}

RecordFields fields_of(const LastTidy& last) {
    RecordFields fields;
// A field of kind `count` becomes write_count(fields, key, last.member). A new kind therefore
// needs an alias in last_tidy_field, a writer and a reader.
#define LAST_TIDY_FIELD(kind, member, key) write_##kind(fields, key, last.member);
#include "last_tidy.def"
#undef LAST_TIDY_FIELD
    return fields;
}

// Each reader is false where the field makes the file no last-tidy file.
bool read_hold_name(const RecordFields& fields, std::string_view key, std::string& name) {
    // A missing field is accepted as an empty name; only a name that is there and is no hold name
    // refuses the record.
    name = fields.text(key).value_or(std::string());
    return name.empty() || is_hold_name(name);
}

bool read_count(const RecordFields& fields, std::string_view key, std::int32_t& count) {
    const std::int64_t number = fields.number(key).value_or(0);
    // Checked while still 64 bits wide: -1 or 2147483648 becomes 0 instead of wrapping, and the
    // rest of the record is kept.
    const bool fits = number >= 0 && number <= std::numeric_limits<std::int32_t>::max();
    count = fits ? static_cast<std::int32_t>(number) : 0;
    return true;
}

bool read_undo_state(const RecordFields& fields, std::string_view key, UndoState& undo) {
    const std::optional<std::string> text = fields.text(key);
    // `none` is not tried: missing or unknown text leaves `undo` as last_tidy_of initialised it,
    // which is `none`.
    for (UndoState state : {UndoState::bringing_back, UndoState::done}) {
        if (text == undo_text(state)) {
            undo = state;
        }
    }
    return true;
}

bool read_hold_names(const RecordFields& fields, std::string_view key,
                     std::vector<std::string>& names) {
    names = hold_names(fields.list(key));
    return true;
}

LastTidy last_tidy_of(const RecordFields& fields) {
    LastTidy last;
// One refused field drops the whole record, so a half-filled LastTidy never reaches the caller.
#define LAST_TIDY_FIELD(kind, member, key)        \
    if (!read_##kind(fields, key, last.member)) { \
        return LastTidy{};                        \
    }
#include "last_tidy.def"
#undef LAST_TIDY_FIELD
    return last;
}

}  // namespace

std::string held_path(std::string_view name) {
    return std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER + "/" + std::string(name);
}

bool LastTidy::says_something() const {
    // With 5 thumbnails and the undo done, 5 back leaves nothing to hold on to, while 3 back
    // leaves 2 and keeps the file. Before the undo is done the hold's name alone is enough, as
    // not_back() is 0 for `none`.
    const bool holding = !held.empty() && (undo != Undo::done || not_back() > 0);
    return holding || !returning.empty() || !released.empty();
}

namespace {

// A holding folder that another member made for its maker alone: its owner
// can share it.
void hint_if_not_shared(platform::SystemError error) {
    // Silent for other errors: it only adds advice, and the failure itself is reported separately.
    if (platform::folders_share_by_mode && error.code == platform::access_denied.code) {
        const std::string root = std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER;
        print(MSG_HOLD_NOT_SHARED, root, root);
    }
}

}  // namespace

LastTidy read_last_tidy(platform::FileSystem& disk) {
    const ReadRecord read =
        read_record_file(disk, last_tidy_path(), LAST_TIDY_TITLE, hint_if_not_shared);
    return read.state == RecordState::readable ? last_tidy_of(read.record.fields) : LastTidy{};
}

namespace {

// Writes `last` inside `root`, pic's HOLDING_FOLDER, or removes the file
// where it names nothing.
platform::Status write_in(platform::FileSystem& disk, const platform::Directory& root,
                          const LastTidy& last) {
    // The same test steers write_last_tidy, so the folder is made only when a file will be put in
    // it.
    if (last.says_something()) {
        return replace_record_file(
            disk, root, LAST_TIDY_NAME, "last-tidy.new",
            record_text(LAST_TIDY_TITLE, LAST_TIDY_VERSION, fields_of(last)));
    }
    const platform::Result<platform::Removal> removed = disk.remove_file_in(root, LAST_TIDY_NAME);
    return removed ? platform::Status{} : platform::Status{removed.error()};
}

}  // namespace

void write_last_tidy(platform::FileSystem& disk, const platform::Directory& pic,
                     const LastTidy& last) {
    platform::Status written;
    {
        // `root` lives only in this block, whose end closes the folder before the removal below.
        platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
        // A tidy whose hold went back into pic as it failed, and whose
        // commit a recovery completed, leaves no folder to say so in.
        if (!root && platform::is_not_there(root.error()) && last.says_something()) {
            const platform::Result<platform::Made> made =
                disk.make_directory_in(pic, HOLDING_FOLDER, true);
            // A failed making becomes the error of `root` and is reported like a failed opening.
            root = made ? disk.open_directory_in(pic, HOLDING_FOLDER) : made.error();
        }
        if (root) {
            // With nothing to say and no folder, neither branch runs and `written` keeps its
            // initial success.
            written = write_in(disk, *root, last);
        } else if (last.says_something() || !platform::is_not_there(root.error())) {
            written = root.error();
        }
    }
    if (!written) {
        hint_if_not_shared(written.error());
        // Ends the run, so the folder is not touched after a failed write.
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, last_tidy_path(),
                                written.error());
    }
    // The result of the removal is dropped: a folder that still has entries stays, without an
    // error.
    if (!last.says_something()) {
        // Only once no hold is left in it; closed first, as Windows removes
        // no folder held open.
        static_cast<void>(disk.remove_directory_in(pic, HOLDING_FOLDER));
    }
}
