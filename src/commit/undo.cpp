// SPDX-License-Identifier: MIT
#include "undo.h"

#include "arguments.h"
#include "backup.h"
#include "bring_back.h"
#include "files.h"
#include "folders.h"
#include "holds.h"
#include "list_reader.h"
#include "lock.h"
#include "messages.h"
#include "recovery.h"
#include "replacement.h"
#include "replacement_record.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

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
// list's place, the list it replaces kept as the backup. `last` is the
// last-tidy file as the run last read or wrote it; the file as the commit
// leaves it is returned, where it is known.
std::optional<LastTidy> put_backup_back(platform::FileSystem& disk, const RunLock& lock,
                                        const RunOptions& options, CheckedList checked_list,
                                        const std::string& backup,
                                        const platform::FileIdentity& backup_identity,
                                        const ListReader& counted, std::optional<LastTidy> last,
                                        const std::string& undone) {
    ListReplacement replacement(disk, lock, options, std::move(checked_list), counted.identity,
                                counted.content, "", false, nullptr, std::move(last), undone);
    {
        ByteReader source = reopen_backup(disk, backup, backup_identity, false);
        replacement.copy_from(source, backup_identity.size, backup);
    }
    replacement.put_copy_in_place();
    return replacement.last_tidy();
}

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
void recover_before_undo(platform::FileSystem& disk, const RunOptions& options) {
    const bool dry_run = options.dry_run;
    if (disk.name_taken(TIDY_RECORD_NAME) && (!dry_run || !disk.name_taken(LIST_FILE_NAME))) {
        const RunLock lock(disk, dry_run ? RunLock::Use::read : RunLock::Use::change);
        recover_interrupted_run(disk, options);
    }
}

// Whether an undo that puts no line back still has thumbnails to bring back
// or holds to settle, or a last-tidy file and folder that have nothing left
// to say; an undo that has none only reads.
bool thumbnails_left(platform::FileSystem& disk, const platform::Directory& pic,
                     const LastTidy& last) {
    const bool to_bring_back = (last.undo == LastTidy::Undo::none && !last.held.empty()) ||
                               last.undo == LastTidy::Undo::bringing_back ||
                               !last.returning.empty();
    return to_bring_back || !last.says_something() || !unnamed_holds(disk, pic, last, {}).empty();
}

// What a dry run would bring back: the last tidy's hold, where no undo has
// finished with it.
void count_thumbnails_to_bring_back(platform::FileSystem& disk,
                                    const std::optional<platform::Directory>& pic,
                                    const LastTidy& last) {
    if (!pic || last.held.empty() || last.undo == LastTidy::Undo::done) {
        return;
    }
    const std::int32_t count = count_held(disk, *pic, last.held, true);
    if (count > 0) {
        print(MSG_DRY_RUN_UNDO_THUMBNAILS, count);
    }
}

// The last tidy's thumbnails back into pic once the list is, and those of
// listed entries from holds that nothing names. The run fails while a
// thumbnail of the last tidy is not back, naming how many and where they
// were held.
void bring_back_thumbnails(platform::FileSystem& disk, const platform::Directory& pic,
                           LastTidy& last) {
    start_bringing_back(disk, pic, last);
    continue_bringing_back(disk, pic, last);
    const LastTidy before = last;
    settle_unnamed_holds(disk, pic, last, {});
    // Where nothing is left, the file and the folder go: an undo killed
    // before it removed them leaves them for this one.
    if (last != before || !last.says_something()) {
        write_last_tidy(disk, pic, last);
    }
    fail_while_not_back(last);
}

}  // namespace

void undo_last_tidy(platform::FileSystem& disk, const RunOptions& options) {
    const bool dry_run = options.dry_run;
    // First, so that the list counted and the backup compared are the ones
    // a killed run's recovery leaves.
    recover_before_undo(disk, options);
    ListReader reader{disk};
    count_list_lines(reader);
    const std::string backup = backup_of(replaced_list_path(disk));
    Comparison comparison;
    const std::optional<platform::Directory> pic =
        platform::opened(disk.open_directory(PIC_DIRECTORY));
    LastTidy last;
    {
        // One run at a time, as for a tidy: no undo compares a list being
        // rewritten. The shared lock makes nothing, so a refused undo
        // leaves the collection exactly as it was.
        const RunLock reading(disk, RunLock::Use::read);
        if (dry_run) {
            recover_interrupted_run(disk, options);
        }
        check_list_before_changes(disk, reader.identity, dry_run);
        comparison = compare_with_backup(reader, backup);
        if (pic) {
            last = read_last_tidy(disk);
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
        count_thumbnails_to_bring_back(disk, pic, last);
        return;
    }
    // A holding folder is what a tidy, or an undo still bringing its
    // thumbnails back, leaves.
    const bool holding = pic && disk.open_directory_in(*pic, HOLDING_FOLDER).ok();
    if (restored.empty() && (!holding || !thumbnails_left(disk, *pic, last))) {
        fail_while_not_back(last);
        return;
    }
    // A tidy that ran since the comparison has changed the list, which the
    // identity check under the run's own lock then refuses.
    const RunLock lock(disk, RunLock::Use::change);
    CheckedList checked_list = check_list_before_changes(disk, reader.identity, false);
    if (pic) {
        last = read_last_tidy(disk);
        continue_bringing_back(disk, *pic, last);
    }
    if (!restored.empty()) {
        // The record names the hold to bring back, and its commit says in
        // the last-tidy file that it is coming back: a run killed after the
        // list is back leaves that for every later run to finish.
        const bool undoing = last.undo == LastTidy::Undo::none;
        const std::optional<LastTidy> after = put_backup_back(
            disk, lock, options, std::move(checked_list), backup, comparison.backup_identity,
            reader, pic ? std::optional(last) : std::nullopt, undoing ? last.held : std::string());
        print(MSG_UNDO_DONE);
        if (pic) {
            last = after ? *after : read_last_tidy(disk);
        }
    }
    if (pic) {
        bring_back_thumbnails(disk, *pic, last);
    }
}
