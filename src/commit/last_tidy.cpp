// SPDX-License-Identifier: MIT
#include "last_tidy.h"

#include <limits>

#include "messages.h"
#include "replacement_record.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

constexpr std::string_view LAST_TIDY_TITLE = "qxtidy last tidy";

constexpr int LAST_TIDY_VERSION = 1;

std::string last_tidy_path() {
    return held_path(LAST_TIDY_NAME);
}

constexpr std::string_view undo_text(LastTidy::Undo undo) {
    switch (undo) {
        case LastTidy::Undo::none:
            break;
        case LastTidy::Undo::bringing_back:
            return "bringing-back";
        case LastTidy::Undo::done:
            return "done";
    }
    return "none";
}

RecordFields fields_of(const LastTidy& last) {
    RecordFields fields;
    // Names this run made, or found as folders: none holds a line end.
    static_cast<void>(fields.add("held", last.held));
    fields.add("thumbnails", std::int64_t{last.thumbnails});
    static_cast<void>(fields.add("undo", std::string(undo_text(last.undo))));
    fields.add("missing", std::int64_t{last.missing});
    fields.add("back", std::int64_t{last.back});
    for (const std::string& name : last.returning) {
        static_cast<void>(fields.add("returning", name));
    }
    for (const std::string& name : last.released) {
        static_cast<void>(fields.add("released", name));
    }
    return fields;
}

std::int32_t count_in(const RecordFields& fields, std::string_view key) {
    const std::int64_t count = fields.number(key).value_or(0);
    return count < 0 || count > std::numeric_limits<std::int32_t>::max()
               ? 0
               : static_cast<std::int32_t>(count);
}

LastTidy last_tidy_of(const RecordFields& fields) {
    LastTidy last;
    last.held = fields.text("held").value_or(std::string());
    if (!last.held.empty() && !is_hold_name(last.held)) {
        return LastTidy{};
    }
    last.thumbnails = count_in(fields, "thumbnails");
    const std::optional<std::string> undo = fields.text("undo");
    for (LastTidy::Undo state : {LastTidy::Undo::bringing_back, LastTidy::Undo::done}) {
        if (undo == undo_text(state)) {
            last.undo = state;
        }
    }
    last.missing = count_in(fields, "missing");
    last.back = count_in(fields, "back");
    last.returning = hold_names(fields.list("returning"));
    last.released = hold_names(fields.list("released"));
    return last;
}

}  // namespace

std::string held_path(std::string_view name) {
    return std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER + "/" + std::string(name);
}

bool LastTidy::says_something() const {
    const bool holding = !held.empty() && (undo != Undo::done || not_back() > 0);
    return holding || !returning.empty() || !released.empty();
}

LastTidy read_last_tidy(platform::FileSystem& disk) {
    // A holding folder that another member made for its maker alone: its
    // owner can share it.
    auto hint = [](platform::SystemError error) {
        if (platform::folders_share_by_mode && error.code == platform::access_denied.code) {
            const std::string root = std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER;
            print(MSG_HOLD_NOT_SHARED, root, root);
        }
    };
    const ReadRecord read = read_record_file(disk, last_tidy_path(), LAST_TIDY_TITLE, hint);
    return read.state == RecordState::readable ? last_tidy_of(read.record.fields) : LastTidy{};
}

void write_last_tidy(platform::FileSystem& disk, const LastTidy& last) {
    const std::string path = last_tidy_path();
    platform::Status written;
    if (last.says_something()) {
        written =
            replace_record_file(disk, path, held_path("last-tidy.new"),
                                record_text(LAST_TIDY_TITLE, LAST_TIDY_VERSION, fields_of(last)));
    } else if (const platform::Status removed = disk.remove_file(path.c_str());
               !removed && !platform::is_not_there(removed.error())) {
        written = removed;
    } else if (platform::Result<platform::Directory> pic = disk.open_directory(PIC_DIRECTORY)) {
        // Only once no hold is left in it.
        static_cast<void>(disk.remove_directory_in(*pic, HOLDING_FOLDER));
    }
    if (!written) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, path, written.error());
    }
}
