// SPDX-License-Identifier: MIT
#include "recovery.h"

#include <vector>

#include "arguments.h"
#include "backup.h"
#include "bring_back.h"
#include "holds.h"
#include "list_reader.h"
#include "messages.h"
#include "replacement_record.h"
#include "restored_lines.h"
#include "system_error.h"
#include "thumbnail_names.h"

namespace {

// The killed tidy's line numbers, which only its own run needs.
void remove_line_file(platform::FileSystem& disk, const TidyRecord& record) {
    if (!record.line_file.empty()) {
        static_cast<void>(disk.remove_file(record.line_file.c_str()));
    }
}

// The thumbnails the record's tidy held, back into pic. False when some
// stay.
bool put_held_back(platform::FileSystem& disk, const TidyRecord& record) {
    // An undo moves no thumbnail before its commit.
    if (record.kind != ReplacementKind::tidy || record.held.empty()) {
        return true;
    }
    const platform::Result<platform::Directory> pic = disk.open_directory(PIC_DIRECTORY);
    ThumbnailMoves moves(disk);
    return pic ? put_back(disk, moves, *pic, record.held) : platform::is_not_there(pic.error());
}

// Before the commit: the list is still the old one, so what the replacement
// made goes, and the thumbnails go back into pic. False when some stay.
bool roll_back(platform::FileSystem& disk, const TidyRecord& record) {
    if (!put_held_back(disk, record)) {
        return false;
    }
    static_cast<void>(disk.remove_file(record.new_list_name.c_str()));
    static_cast<void>(disk.remove_file(record.backup_scratch.c_str()));
    remove_line_file(disk, record);
    return true;
}

}  // namespace

EarlierTidyDeleted complete_replacement(platform::FileSystem& disk, const RunOptions& options,
                                        const TidyRecord& record, bool scratch_made,
                                        const platform::Directory* pic, KnownHolds& known) {
    platform::Status durable;
    if (scratch_made || disk.name_taken(record.backup_scratch.c_str())) {
        durable = keep_backup(disk, record.list, record.backup_scratch);
    }
    EarlierTidyDeleted earlier;
    std::optional<platform::Directory> own_pic;
    if (!pic && !record.held.empty()) {
        own_pic = platform::opened(disk.open_directory(PIC_DIRECTORY));
        pic = own_pic ? &*own_pic : nullptr;
    }
    // Step 8, before the record goes: a run killed before the last-tidy file
    // says what this replacement did leaves the record, and the next run
    // completes it again.
    if (pic && !record.held.empty()) {
        LastTidy last = known.last ? *known.last : read_last_tidy(disk);
        if (record.kind == ReplacementKind::tidy) {
            earlier = take_over_last_tidy(disk, *pic, options, record.held, known, last);
        } else if (last.held == record.held) {
            start_bringing_back(disk, *pic, last);
        }
        known.last = last;
    }
    remove_tidy_record(disk);
    if (!durable) {
        report_failure_and_stop({MSG_SYNC_FAILED, MSG_SOME_ERROR}, backup_of(record.list),
                                durable.error());
    }
    return earlier;
}

void report_earlier_tidy(const EarlierTidyDeleted& earlier) {
    if (earlier.deleted) {
        print(MSG_EARLIER_TIDY_DELETED, earlier.thumbnails);
    }
}

namespace {

// Whether every line of the file `part` is a line of the file `whole`, in
// order.
bool lines_within(platform::FileSystem& disk, const std::string& part, const std::string& whole) {
    platform::Result<platform::File> part_file = disk.open_for_reading(part.c_str());
    platform::Result<platform::File> whole_file = disk.open_for_reading(whole.c_str());
    if (!part_file || !whole_file) {
        return false;
    }
    ByteReader part_lines(disk, std::move(*part_file), part, true);
    ByteReader whole_lines(disk, std::move(*whole_file), whole, true);
    return lines_to_restore(part_lines, whole_lines).has_value();
}

// A share that replaces a file in two steps (smbnetfs: the list removed,
// then the new one renamed) and stopped between them leaves nothing under
// the list's name, the new list whole under its scratch name and the old
// one under the backup's: the rename is done again. Nothing else removes
// the list while a run holds the lock, and the old list stays as the
// backup whatever the new one holds.
bool new_list_left_whole(platform::FileSystem& disk, const TidyRecord& record) {
    if (disk.name_taken(record.list.c_str()) || !disk.name_taken(record.backup_scratch.c_str())) {
        return false;
    }
    if (record.old_content) {
        // Without the new list's content the replacement was never made.
        const platform::Result<FileContent> left = content_of(disk, record.new_list_name.c_str());
        return record.new_content && left && *left == *record.new_content;
    }
    const platform::Result<platform::FileIdentity> new_list =
        disk.identity_at(record.new_list_name.c_str());
    if (!new_list) {
        return false;
    }
    // A record of an earlier version, on a share client mounted afresh that
    // numbers its files anew: the new list is known by its lines, those of
    // the old one less some (a tidy) or more (an undo), in order.
    const bool tidy = !record.held.empty();
    return new_list->same_file(record.new_list) ||
           (tidy ? lines_within(disk, record.new_list_name, record.backup_scratch)
                 : lines_within(disk, record.backup_scratch, record.new_list_name));
}

enum class ListState { new_list, old_list, left_out, other };

// What the list's name holds. Known by content where the record has it:
// each computer numbers a share's files itself. A record of an earlier
// version knows the lists by their numbers; on another computer its old
// list is still the one byte for byte like the backup's scratch, a link to
// it or a copy.
ListState list_state(platform::FileSystem& disk, const TidyRecord& record) {
    const platform::Result<FileContent> found = content_of(disk, record.list.c_str());
    if (!found && !platform::is_not_there(found.error())) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, record.list, found.error());
    }
    if (record.old_content) {
        if (found && record.new_content && *found == *record.new_content) {
            return ListState::new_list;
        }
        if (found && *found == *record.old_content) {
            return ListState::old_list;
        }
    } else {
        const platform::Result<platform::FileIdentity> list = disk.identity_at(record.list.c_str());
        if (list && list->same_file(record.new_list)) {
            return ListState::new_list;
        }
        const platform::Result<FileContent> old_list =
            content_of(disk, record.backup_scratch.c_str());
        if (list &&
            (list->same_file(record.old_list) || (found && old_list && *found == *old_list))) {
            return ListState::old_list;
        }
    }
    return new_list_left_whole(disk, record) ? ListState::left_out : ListState::other;
}

void say_where_the_lists_are(platform::FileSystem& disk, const TidyRecord& record) {
    for (const std::string* path : {&record.backup_scratch, &record.new_list_name}) {
        if (disk.name_taken(path->c_str())) {
            print(path == &record.backup_scratch ? MSG_OLD_LIST_AT : MSG_NEW_LIST_AT,
                  platform::argument_in_cp932(*path));
        }
    }
}

// The list is neither of the record's (another program put its own there,
// or it went with one of them): the thumbnails go back into pic, as
// before the tidy, both lists stay where they are, and the record goes
// under a name of its own, kept for the user, so that the next run is not
// stopped by it again.
[[noreturn]] void set_record_aside(platform::FileSystem& disk, const TidyRecord& record) {
    print(MSG_RECORD_UNCLEAR);
    if (!put_held_back(disk, record)) {
        report_failure_and_stop({MSG_RECORD_NOT_ROLLED_BACK});
    }
    say_where_the_lists_are(disk, record);
    const std::string aside = "tmp_tidy." + new_holding_name() + ".txt";
    if (disk.name_taken(aside.c_str()) ||
        !disk.replace_file(TIDY_RECORD_NAME, aside.c_str()).ok()) {
        report_failure_and_stop({MSG_RECORD_KEPT}, TIDY_RECORD_NAME);
    }
    report_failure_and_stop({MSG_RECORD_SET_ASIDE}, aside);
}

}  // namespace

bool recover_interrupted_run(platform::FileSystem& disk, const RunOptions& options) {
    TidyRecord record;
    const RecordState state = read_record(disk, record);
    if (state == RecordState::none) {
        return false;
    }
    if (options.dry_run) {
        print(MSG_RECORD_PENDING);
        // With no list there is nothing more a dry run can look at.
        if (state == RecordState::readable && new_list_left_whole(disk, record)) {
            report_failure_and_stop({MSG_DRY_RUN_LIST_LEFT_OUT}, record.new_list_name);
        }
        return false;
    }
    if (state == RecordState::cut_short) {
        remove_tidy_record(disk);
        return true;
    }
    switch (list_state(disk, record)) {
        case ListState::new_list:
            break;
        case ListState::old_list:
            if (!roll_back(disk, record)) {
                report_failure_and_stop({MSG_RECORD_NOT_ROLLED_BACK});
            }
            remove_tidy_record(disk);
            print(MSG_RECORD_ROLLED_BACK);
            return true;
        case ListState::left_out:
            if (const platform::Result<platform::Replaced> renamed =
                    disk.replace_file(record.new_list_name.c_str(), record.list.c_str());
                !renamed) {
                say_where_the_lists_are(disk, record);
                print(MSG_REPLACE_FAILED_AGAIN);
                print_reason({LIST_FILE_NAME, renamed.error()});
                report_failure_and_stop({MSG_RECORD_KEPT}, TIDY_RECORD_NAME);
            }
            break;
        case ListState::other:
            set_record_aside(disk, record);
    }
    remove_line_file(disk, record);
    KnownHolds nothing_known;
    const EarlierTidyDeleted earlier =
        complete_replacement(disk, options, record, false, nullptr, nothing_known);
    print(MSG_RECORD_COMPLETED);
    report_earlier_tidy(earlier);
    return true;
}
