// SPDX-License-Identifier: MIT
#include "list_undo.h"

#include <limits>

#include "arguments.h"
#include "files.h"
#include "folders.h"
#include "last_tidy.h"
#include "list_backup.h"
#include "list_reader.h"
#include "list_rewriter.h"
#include "messages.h"
#include "run_lock.h"
#include "system_error.h"
#include "video_check.h"

namespace {

// The next line with its LF (a last line may have none); empty at the end.
std::string read_line(ByteReader& file) {
    std::string line;
    for (int byte = file.get(); byte != END_OF_FILE; byte = file.get()) {
        line.push_back(static_cast<char>(byte));
        if (byte == '\n') {
            break;
        }
    }
    return line;
}

std::optional<std::string> name_in(const std::string& line) {
    ByteReader bytes(line);
    EntryNames names;
    const ScannedLine scanned = scan_entry_line(bytes, names);
    if (scanned.kind != LineKind::entry || scanned.name_length < 0) {
        return std::nullopt;
    }
    return names.name;
}

// The backup, opened; the run ends, nothing changed, when there is none.
platform::File open_backup(platform::FileSystem& disk, const std::string& backup) {
    platform::Result<platform::File> file = disk.open_for_reading(backup.c_str());
    if (!file) {
        const platform::SystemError error = file.error();
        if (platform::is_not_there(error)) {
            report_failure_and_stop({MSG_NO_BACKUP});
        }
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, backup, error);
    }
    return std::move(*file);
}

platform::FileIdentity identity_of(platform::FileSystem& disk, const platform::File& file,
                                   const std::string& name) {
    const platform::Result<platform::FileIdentity> identity = disk.identity(file);
    if (!identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, name, identity.error());
    }
    return *identity;
}

// Opens the backup again, which must be the file compared.
ByteReader reopen_backup(platform::FileSystem& disk, const std::string& backup,
                         const platform::FileIdentity& identity, bool text) {
    platform::File file = open_backup(disk, backup);
    if (identity_of(disk, file, backup) != identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, backup);
    }
    return ByteReader(disk, std::move(file), backup, text);
}

void report(const std::vector<RestoredLine>& restored) {
    for (const RestoredLine& line : restored) {
        if (line.name) {
            print(MSG_RESTORED_NAME, *line.name);
        }
        print(MSG_RESTORED_LINE, line.line);
    }
}

// Writes the backup, byte for byte, as the new list, and puts it in the
// list's place, the list it replaces kept as the backup.
void put_backup_back(platform::FileSystem& disk, const RunLock& lock, CheckedList checked_list,
                     const std::string& backup, const platform::FileIdentity& backup_identity,
                     const ListReader& counted) {
    ListReplacement replacement(disk, lock, std::move(checked_list), counted.identity,
                                counted.content, "", false, nullptr);
    {
        ByteReader source = reopen_backup(disk, backup, backup_identity, false);
        replacement.copy_from(source, backup_identity.size, backup);
    }
    replacement.put_copy_in_place();
}

}  // namespace

std::optional<std::vector<RestoredLine>> lines_to_restore(ByteReader& list, ByteReader& backup) {
    std::vector<RestoredLine> restored;
    std::string kept = read_line(list);
    std::int32_t number = 0;
    for (std::string line = read_line(backup); !line.empty(); line = read_line(backup)) {
        // Line numbers are 32-bit, as in a tidy.
        if (number == std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        ++number;
        // The earliest match is the right one: if the list's lines are the
        // backup's in order, matching each as early as it comes finds them.
        if (line == kept) {
            kept = read_line(list);
        } else {
            restored.push_back({number, name_in(line)});
        }
    }
    if (!kept.empty()) {
        return std::nullopt;
    }
    return restored;
}

namespace {

// The list compared with its backup, under the shared lock.
struct Comparison {
    std::optional<std::vector<RestoredLine>> restored;
    // Every line of the backup is in the list, in order: an undo already
    // put the lines back.
    bool already_undone = false;
    platform::FileIdentity backup_identity;
};

Comparison compare_with_backup(const ListReader& reader, const std::string& backup) {
    platform::FileSystem& disk = reader.disk;
    Comparison result;
    platform::File file = open_backup(disk, backup);
    result.backup_identity = identity_of(disk, file, backup);
    {
        ByteReader backup_lines(disk, std::move(file), backup, true);
        ByteReader list = reopen_list(disk, reader.identity, true, MSG_LIST_MISSING_TO_REPLACE);
        result.restored = lines_to_restore(list, backup_lines);
    }
    if (!result.restored) {
        ByteReader backup_lines = reopen_backup(disk, backup, result.backup_identity, true);
        ByteReader list = reopen_list(disk, reader.identity, true, MSG_LIST_MISSING_TO_REPLACE);
        result.already_undone = lines_to_restore(backup_lines, list).has_value();
    }
    return result;
}

// A tidy that was killed part way is finished or rolled back first, so that
// the backup compared is the one it leaves. A dry run looks here only where
// the list is gone, which it cannot go on without.
void recover_before_undo(platform::FileSystem& disk, bool dry_run) {
    if (disk.name_taken(TIDY_RECORD_NAME) && (!dry_run || !disk.name_taken(LIST_FILE_NAME))) {
        const RunLock lock(disk, dry_run ? RunLock::Use::read : RunLock::Use::change);
        recover_interrupted_run(disk, dry_run);
    }
}

// The holding folder the last tidy's thumbnails are in, or else where the
// undo could not look, as a message names it.
std::string held_path(const std::optional<std::string>& held) {
    std::string path = std::string(PIC_DIRECTORY) + "/" + HOLDING_FOLDER;
    return held ? path + "/" + *held : path;
}

// What the undo could not bring back ends it with a failure: the list is
// back, the thumbnails stay held for a later undo.
[[noreturn]] void report_left_held(const std::optional<std::string>& held,
                                   std::optional<platform::SystemError> reason) {
    report_failure_and_stop({MSG_UNDO_THUMBNAILS_LEFT},
                            platform::argument_in_cp932(held_path(held)), reason);
}

// The thumbnails the last tidy holds, back into pic; a dry run counts them.
void bring_back_thumbnails(platform::FileSystem& disk,
                           const std::optional<platform::Directory>& pic,
                           const platform::Result<std::optional<std::string>>& last, bool dry_run) {
    if (!last) {
        if (!dry_run) {
            report_left_held(std::nullopt,
                             last.error().code != 0 ? std::optional(last.error()) : std::nullopt);
        }
        return;
    }
    const std::optional<std::string>& held = *last;
    if (!held) {
        if (!dry_run && pic) {
            static_cast<void>(disk.remove_directory_in(*pic, HOLDING_FOLDER));
        }
        return;
    }
    if (dry_run) {
        const std::int32_t count = count_held(disk, *pic, *held, true);
        if (count > 0) {
            print(MSG_DRY_RUN_UNDO_THUMBNAILS, count);
        }
        return;
    }
    ThumbnailMoves moves(disk);
    const BroughtBack result = bring_back(disk, moves, *pic, *held);
    if (result.back > 0) {
        print(MSG_THUMBNAILS_BACK, result.back);
    }
    // Only once no tidy holds anything.
    static_cast<void>(disk.remove_directory_in(*pic, HOLDING_FOLDER));
    if (!result.complete()) {
        report_left_held(held, result.reason);
    }
}

}  // namespace

void undo_last_tidy(platform::FileSystem& disk, bool dry_run) {
    // First, so that the list counted and the backup compared are the ones
    // a killed run's recovery leaves.
    recover_before_undo(disk, dry_run);
    ListReader reader{disk};
    count_list_lines(reader);
    const std::string backup = backup_of(replaced_list_path(disk));
    Comparison comparison;
    const std::optional<platform::Directory> pic =
        platform::opened(disk.open_directory(PIC_DIRECTORY));
    platform::Result<std::optional<std::string>> held = std::optional<std::string>();
    {
        // One run at a time, as for a tidy: no undo compares a list being
        // rewritten. The shared lock makes nothing, so a refused undo
        // leaves the collection exactly as it was.
        const RunLock reading(disk, RunLock::Use::read);
        if (dry_run) {
            recover_interrupted_run(disk, true);
        }
        check_list_before_changes(disk, reader.identity, dry_run);
        comparison = compare_with_backup(reader, backup);
        if (pic) {
            held = last_holding_folder(disk, *pic);
        }
    }
    if (!comparison.restored && !comparison.already_undone) {
        report_failure_and_stop({MSG_UNDO_REFUSED});
    }
    const std::vector<RestoredLine> restored =
        comparison.restored.value_or(std::vector<RestoredLine>());
    if (comparison.already_undone) {
        print(MSG_ALREADY_UNDONE);
    } else if (restored.empty()) {
        print(MSG_NOTHING_TO_UNDO);
    }
    report(restored);
    if (dry_run) {
        if (!restored.empty()) {
            print(MSG_DRY_RUN_UNDO_TOTAL, static_cast<std::int32_t>(restored.size()));
        }
        bring_back_thumbnails(disk, pic, held, true);
        return;
    }
    // An empty holding folder is what an undo killed before its last step
    // leaves.
    const bool holding = !held || (pic && disk.open_directory_in(*pic, HOLDING_FOLDER).ok());
    if (restored.empty() && !holding) {
        return;
    }
    // A tidy that ran since the comparison has changed the list, which the
    // identity check under the run's own lock then refuses.
    const RunLock lock(disk, RunLock::Use::change);
    CheckedList checked_list = check_list_before_changes(disk, reader.identity, false);
    if (!restored.empty()) {
        put_backup_back(disk, lock, std::move(checked_list), backup, comparison.backup_identity,
                        reader);
        print(MSG_UNDO_DONE);
    }
    // After the list: a run killed in between leaves the list back and the
    // thumbnails held, which the next undo, finding the list already
    // undone, brings back.
    bring_back_thumbnails(disk, pic, held, false);
}
