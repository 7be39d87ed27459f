// SPDX-License-Identifier: MIT
#include "replacement_record.h"

#include <vector>

#include "messages.h"
#include "thumbnail_names.h"

namespace {

constexpr std::string_view RECORD_TITLE = "qxtidy record";

// 1: 1.3.0's, whose fields come in one order and which has no kind: a
// record that names no hold is an undo's.
constexpr int RECORD_VERSION = 2;

std::string identity_text(const platform::FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.inode_high);
}

std::optional<platform::FileIdentity> parse_identity(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    platform::FileIdentity identity;
    std::size_t first = 0;
    std::size_t second = 0;
    try {
        identity.device = std::stoull(*text, &first);
        identity.inode = std::stoull(text->substr(first), &second);
        identity.inode_high = std::stoull(text->substr(first + second));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return identity;
}

// The old list's content and a tidy's file of line numbers are written
// with the rest; the new list's content is added after the record's end
// once the new list is on the disk, so that a record without it names a
// new list not yet committed. A record of 1.3.0 has none of them.
constexpr std::string_view OLD_CONTENT_KEY = "old-content";

constexpr std::string_view NEW_CONTENT_KEY = "new-content";

constexpr std::string_view LINE_FILE_KEY = "line-name";

constexpr std::string_view kind_text(ReplacementKind kind) {
    return kind == ReplacementKind::tidy ? "tidy" : "undo";
}

// The record's fields; nothing where a path holds a line end, which could
// not be read back.
std::optional<RecordFields> fields_of(const TidyRecord& record) {
    RecordFields fields;
    fields.add("kind", std::string(kind_text(record.kind)));
    const bool whole =
        fields.add("list", record.list) && fields.add("old", identity_text(record.old_list)) &&
        fields.add("new", identity_text(record.new_list)) &&
        fields.add("new-name", record.new_list_name) &&
        fields.add("backup-name", record.backup_scratch) && fields.add("held", record.held) &&
        fields.add(std::string(LINE_FILE_KEY), record.line_file);
    if (record.old_content) {
        fields.add(std::string(OLD_CONTENT_KEY), content_text(*record.old_content));
    }
    return whole ? std::optional(std::move(fields)) : std::nullopt;
}

std::optional<ReplacementKind> kind_in(const ParsedRecord& parsed) {
    if (parsed.version < RECORD_VERSION) {
        const std::optional<std::string> held = parsed.fields.text("held");
        return held && !held->empty() ? ReplacementKind::tidy : ReplacementKind::undo;
    }
    const std::optional<std::string> kind = parsed.fields.text("kind");
    for (ReplacementKind known : {ReplacementKind::tidy, ReplacementKind::undo}) {
        if (kind == kind_text(known)) {
            return known;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_hold_name(std::string_view name) {
    return !name.empty() && name != "." && is_plain_name(name) && !is_refused_name(name);
}

std::vector<std::string> hold_names(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !is_hold_name(name); });
    return names;
}

namespace {

std::optional<TidyRecord> record_of(const ParsedRecord& parsed) {
    const RecordFields& fields = parsed.fields;
    const std::optional<ReplacementKind> kind = kind_in(parsed);
    const std::optional<std::string> list = fields.text("list");
    const std::optional<platform::FileIdentity> old_list = parse_identity(fields.text("old"));
    const std::optional<platform::FileIdentity> new_list = parse_identity(fields.text("new"));
    const std::optional<std::string> new_name = fields.text("new-name");
    const std::optional<std::string> backup = fields.text("backup-name");
    const std::optional<std::string> held = fields.text("held");
    if (!kind || !list || !old_list || !new_list || !new_name || !backup || !held ||
        (!held->empty() && !is_hold_name(*held))) {
        return std::nullopt;
    }
    TidyRecord record{*kind, *list, *old_list, *new_list, *new_name, *backup, *held};
    const std::optional<std::string> old_content = fields.text(OLD_CONTENT_KEY);
    record.old_content = old_content ? parse_content(*old_content) : std::nullopt;
    const std::optional<std::string> new_content = fields.text(NEW_CONTENT_KEY);
    if (record.old_content && new_content) {
        record.new_content = parse_content(*new_content);
    }
    // Removed by a recovery: only ever a line-number file beside the record.
    const std::string line_file = fields.text(LINE_FILE_KEY).value_or(std::string());
    if (line_file.starts_with("tmp_line.") && is_plain_name(line_file)) {
        record.line_file = line_file;
    }
    return record;
}

}  // namespace

RecordState read_record(platform::FileSystem& disk, TidyRecord& record) {
    const ReadRecord read = read_record_file(disk, TIDY_RECORD_NAME, RECORD_TITLE);
    if (read.state != RecordState::readable) {
        return read.state;
    }
    const std::optional<TidyRecord> known = record_of(read.record);
    if (!known) {
        return RecordState::cut_short;
    }
    record = *known;
    return RecordState::readable;
}

namespace {

platform::Status write_synced(platform::FileSystem& disk, const platform::File& file,
                              const std::string& text) {
    const platform::Status written = disk.write_all(file, text.data(), text.size());
    return written ? disk.sync(file) : written;
}

}  // namespace

platform::File write_tidy_record(platform::FileSystem& disk, const TidyRecord& record) {
    const std::optional<RecordFields> fields = fields_of(record);
    if (!fields) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME);
    }
    // Made only where nothing has its name, under the lock: a record that
    // is there is a killed run's, which recovery has dealt with or kept.
    platform::Result<platform::File> file = disk.create_record(TIDY_RECORD_NAME);
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                file.error());
    }
    platform::Status written =
        write_synced(disk, *file, record_text(RECORD_TITLE, RECORD_VERSION, *fields));
    if (written) {
        // Its name must be on the disk before anything it names is.
        const platform::Result<platform::Directory> here = disk.open_directory(".");
        written = here ? disk.sync_directory(*here) : platform::Status(here.error());
    }
    if (!written) {
        // Closed first: Windows removes no file held open.
        static_cast<void>(disk.close_checked(*file));
        static_cast<void>(disk.remove_file(TIDY_RECORD_NAME));
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                written.error());
    }
    return std::move(*file);
}

void record_new_list(platform::FileSystem& disk, platform::File file, const FileContent& content) {
    platform::Status written =
        write_synced(disk, file, std::string(NEW_CONTENT_KEY) + " " + content_text(content) + "\n");
    const platform::Status closed = disk.close_checked(file);
    if (!written || !closed) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, TIDY_RECORD_NAME,
                                written ? closed.error() : written.error());
    }
}

void remove_tidy_record(platform::FileSystem& disk) {
    if (!disk.remove_file(TIDY_RECORD_NAME)) {
        print(MSG_TEMPORARY_LEFT, TIDY_RECORD_NAME);
    }
}

bool record_names_files(platform::FileSystem& disk) {
    TidyRecord record;
    return read_record(disk, record) == RecordState::readable;
}
