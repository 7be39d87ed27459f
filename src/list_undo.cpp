// SPDX-License-Identifier: MIT
#include "list_undo.h"

#include <limits>

#include "list_backup.h"
#include "list_reader.h"
#include "list_rewriter.h"
#include "messages.h"
#include "run_lock.h"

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
platform::File open_backup(const std::string& backup) {
    std::optional<platform::File> file = platform::open_for_reading(backup.c_str());
    if (!file) {
        const platform::SystemError error = platform::last_error();
        if (platform::is_not_there(error)) {
            report_failure_and_stop({MSG_NO_BACKUP});
        }
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, backup, error);
    }
    return std::move(*file);
}

platform::FileIdentity identity_of(const platform::File& file, const std::string& name) {
    std::optional<platform::FileIdentity> identity = platform::identity(file);
    if (!identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, name, platform::last_error());
    }
    return *identity;
}

// Opens the backup again for the copy, which must read the file compared.
ByteReader reopen_backup(const std::string& backup, const platform::FileIdentity& identity) {
    platform::File file = open_backup(backup);
    if (identity_of(file, backup) != identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, backup);
    }
    return ByteReader(std::move(file), backup, false);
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
void put_backup_back(const std::string& backup, const platform::FileIdentity& backup_identity,
                     const platform::FileIdentity& list_identity) {
    ListReplacement replacement(list_identity, false);
    {
        ByteReader source = reopen_backup(backup, backup_identity);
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

void undo_last_tidy(bool dry_run) {
    ListReader reader;
    count_list_lines(reader);
    const std::string backup = backup_of(replaced_list_path());
    std::optional<std::vector<RestoredLine>> restored;
    platform::FileIdentity backup_identity;
    {
        // One run at a time, as for a tidy: no undo compares a list being
        // rewritten. The shared lock makes nothing, so a refused undo
        // leaves the collection exactly as it was.
        const RunLock reading(RunLock::Use::read);
        check_list_before_changes(reader.identity, dry_run);
        platform::File file = open_backup(backup);
        backup_identity = identity_of(file, backup);
        ByteReader backup_lines(std::move(file), backup, true);
        ByteReader list = reopen_list(reader.identity, true, MSG_LIST_MISSING_SP);
        restored = lines_to_restore(list, backup_lines);
    }
    if (!restored) {
        report_failure_and_stop({MSG_UNDO_REFUSED});
    }
    if (restored->empty()) {
        print(MSG_NOTHING_TO_UNDO);
        return;
    }
    report(*restored);
    if (dry_run) {
        print(MSG_DRY_RUN_UNDO_TOTAL, static_cast<std::int32_t>(restored->size()));
        return;
    }
    // A tidy that ran since the comparison has changed the list, which the
    // identity check under the run's own lock then refuses.
    const RunLock lock(RunLock::Use::change);
    check_list_before_changes(reader.identity, false);
    put_backup_back(backup, backup_identity, reader.identity);
    print(MSG_UNDO_DONE);
    print(MSG_THUMBNAILS_NOT_BACK);
}
