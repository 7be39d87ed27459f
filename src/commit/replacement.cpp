// SPDX-License-Identifier: MIT
#include "replacement.h"

#include "arguments.h"
#include "backup.h"
#include "file_copies.h"
#include "files.h"
#include "folders.h"
#include "internal_error.h"
#include "line_file.h"
#include "list_reader.h"
#include "messages.h"
#include "recovery.h"
#include "refusal.h"
#include "system_error.h"

namespace {

ByteWriter create_new_list(platform::FileSystem& disk, const ListPlace& place,
                           const ByteReader& list, bool text,
                           std::vector<ListReplacement::NotKept>& not_kept,
                           platform::FileIdentity& identity,
                           std::optional<std::uint32_t>& mode_asked) {
    platform::Result<platform::File> file = disk.create_new(place.new_list.c_str(), list.file());
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, place.new_list, file.error());
    }
    // The record names the new list by its identity, as its creation saw it
    // last; a file that cannot tell it is given up again.
    const platform::Result<platform::FileIdentity> made = disk.identity_at_open(*file);
    if (!made) {
        static_cast<void>(disk.close_checked(*file));
        static_cast<void>(disk.remove_file(place.new_list.c_str()));
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, place.new_list, made.error());
    }
    identity = *made;
    // Who else may read the list stays as it was, as far as the system lets
    // it; the mode never gives more than before.
    for (const platform::NotKept& attribute : disk.copy_extended_attributes(*file, *list.file())) {
        not_kept.push_back({MSG_ATTRIBUTE_NOT_KEPT, attribute.what, attribute.error});
    }
    // Run as root over a user's collection, the list stays the user's. Not
    // being allowed to is no reason to keep the old list.
    const platform::OwnerKept kept = disk.copy_owner(*file, *list.file());
    if (!kept.owner || !kept.group) {
        not_kept.push_back({MSG_OWNER_NOT_KEPT, {}, kept.error});
    }
    if (kept.group_access_removed) {
        not_kept.push_back({MSG_GROUP_ACCESS_REMOVED, {}, kept.error});
    }
    mode_asked = disk.mode_asked(*file, *list.file());
    return ByteWriter(disk, std::move(*file), text);
}

// The identity of the list as it is now. A list that is gone or cannot be
// opened (a share that stopped answering) is said so: only a list that is
// there and is another file or holds other bytes is one that changed.
platform::FileIdentity identity_now(platform::FileSystem& disk, const ListPlace& place) {
    const platform::File list = open_list_at(disk, place.list, MSG_LIST_MISSING_TO_REPLACE);
    const platform::Result<platform::FileIdentity> identity = disk.identity_at_open(list);
    if (!identity) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME,
                                identity.error());
    }
    return *identity;
}

// Another program may have written a list of its own in the meantime; that
// one is not overwritten with a copy of the old.
void confirm_unchanged(platform::FileSystem& disk, const platform::FileIdentity& list_identity,
                       const ListPlace& place) {
    if (identity_now(disk, place) != list_identity) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
}

// The list's identity once the run's own link to it is made: everything but
// its change time as counted.
platform::FileIdentity identity_after_own_link(platform::FileSystem& disk,
                                               const platform::FileIdentity& counted,
                                               const ListPlace& place) {
    const platform::FileIdentity now = identity_now(disk, place);
    if (!now.same_contents(counted)) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
    return now;
}

}  // namespace

std::string replaced_list_path(platform::FileSystem& disk) {
    const platform::Result<std::string> list = disk.replaced_path(LIST_FILE_NAME);
    if (!list) {
        report_failure_and_stop({MSG_REPLACE_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME, list.error());
    }
    return *list;
}

CheckedList check_list_before_changes(platform::FileSystem& disk,
                                      const platform::FileIdentity& list_identity, bool dry_run) {
    CheckedList checked{open_list_at(disk, LIST_FILE_NAME, MSG_LIST_MISSING_TO_REPLACE), {}};
    const platform::Result<platform::FileIdentity> now = disk.identity_at_open(checked.file);
    if (!now || *now != list_identity) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
    if (!dry_run) {
        checked.replaced_path = replaced_list_path(disk);
        refuse_list_that_cannot_be_replaced(disk, checked.file, checked.replaced_path);
    }
    return checked;
}

bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out) {
    std::int32_t line = 1;
    std::int32_t target = read_line_record(line_file).value_or(0);
    bool dropping = false;
    for (int byte = list.get(); byte != END_OF_FILE; byte = list.get()) {
        if (line != target) {
            if (!out.put(static_cast<char>(byte))) {
                return false;
            }
            line += byte == '\n';
            continue;
        }
        dropping = byte != '\n';
        if (byte == '\n') {
            ++line;
            target = read_line_record(line_file).value_or(target);
            print(MSG_LINE_DELETED, line - 1);
        }
    }
    // A last line without LF that was left out is reported like any other.
    if (dropping) {
        print(MSG_LINE_DELETED, line);
    }
    return true;
}

ListReplacement::ListReplacement(platform::FileSystem& disk, const RunLock& lock,
                                 const RunOptions& options, CheckedList checked_list,
                                 const platform::FileIdentity& list_identity,
                                 const FileContent& list_content, const std::string& line_file,
                                 bool text, const platform::Directory* pic,
                                 std::optional<LastTidy> last_tidy, const std::string& undone)
    : disk_(disk),
      options_(options),
      list_identity_(list_identity),
      place_(where_the_list_is(disk, lock, checked_list.replaced_path)),
      pic_(pic),
      last_tidy_(std::move(last_tidy)) {
    check_backup_name(disk_, place_.list);
    // A list of one name as its open under the lock counted has no stale
    // backup and no link of a run to clear: that count stands. Of more, or
    // where the open did not count, they are counted once the stale backup
    // is cleared, which may have been one of them.
    const bool one_name = checked_list.file.names_at_open() == 1U;
    clear_stale_backup(disk_, place_, list_identity_);
    // The one open of the list before the link, for the new list's
    // attributes and, where there are no hard links, the backup's copy;
    // closed before anything is given up, as Windows removes no name of a
    // file held open.
    std::optional<ByteReader> list(std::in_place, disk_, std::move(checked_list.file),
                                   LIST_FILE_NAME, false);
    // Before the run's own link: only names the user gave it count.
    // A list of one name has none left by a run: its folder is not read.
    const std::uint32_t names = one_name ? 1 : disk_.name_count(*list->file());
    const std::uint32_t left_by_runs =
        names > 1 ? clear_left_scratch_links(disk_, place_, list_identity_,
                                             lock.scratch_name(BACKUP_SCRATCH_STEM))
                  : 0;
    other_names_ = names > 1 + left_by_runs;
    platform::FileIdentity new_identity;
    new_list_.emplace(
        create_new_list(disk_, place_, *list, text, not_kept_, new_identity, mode_asked_));
    new_list_name_.emplace(disk_, place_.new_list);
    record_ = {pic ? ReplacementKind::tidy : ReplacementKind::undo,
               place_.list,
               list_identity_,
               new_identity,
               place_.new_list,
               place_.backup_scratch,
               pic ? new_holding_name() : undone,
               list_content,
               std::nullopt,
               line_file};
    record_file_.emplace(write_tidy_record(disk_, record_));
    record_written_ = true;
    try {
        const BackupScratch backup = make_backup_scratch(disk_, place_.list, *list, list_identity_,
                                                         place_.backup_scratch, backup_scratch_);
        list.reset();
        if (backup.mode_not_kept) {
            modes_not_kept_.push_back(
                {platform::argument_in_cp932(backup_of(place_.list)), *backup.mode_not_kept});
        }
        // A link by name must be of the counted list, not of one another
        // program put in its place before it was made; the link itself
        // changes the list's change time, which is taken as the list's from
        // here on. A copy was read from the counted list's own open file,
        // and leaves the list as it was.
        if (!backup.copied) {
            list_identity_ = identity_after_own_link(disk_, list_identity_, place_);
        }
        if (pic) {
            held_.emplace(disk_, *pic, record_.held);
        }
    } catch (const RunFailed&) {
        list.reset();
        give_up();
        throw;
    }
}

ListReplacement::~ListReplacement() {
    if (!committed_ && record_written_) {
        give_up();
    }
}

void ListReplacement::give_up() noexcept {
    // Closed first: Windows removes no file held open.
    record_file_.reset();
    try {
        bool rolled_back = !held_ || held_->roll_back();
        new_list_.reset();
        // The old list's scratch name goes only while the list still names
        // the old list or another program's list: where the list is gone, or
        // a rename of ours may have happened, it may be the old list's last
        // name, and the new list beside it the only whole one.
        const platform::Result<platform::FileIdentity> list =
            disk_.identity_at(place_.list.c_str());
        const bool list_is_old = list && list->same_file(list_identity_);
        if (!list || (rename_attempted_ && !list_is_old)) {
            keep_for_the_user(backup_scratch_, MSG_OLD_LIST_AT);
            if (rename_attempted_) {
                keep_for_the_user(new_list_name_, MSG_NEW_LIST_AT);
            }
            rolled_back = false;
        }
        new_list_name_.reset();
        backup_scratch_.reset();
        // What could not be put back is the next run's to finish.
        if (rolled_back) {
            remove_tidy_record(disk_);
        }
    } catch (const std::bad_alloc&) {
        print(MSG_NO_MEMORY);
    }
}

void ListReplacement::keep_for_the_user(std::optional<TemporaryFile>& scratch,
                                        const Message& where) {
    if (scratch && disk_.name_taken(scratch->name().c_str())) {
        print(where, platform::argument_in_cp932(scratch->name()));
        scratch->disown();
    }
}

void ListReplacement::judge_failed_rename(platform::SystemError error) {
    const platform::Result<platform::FileIdentity> list = disk_.identity_at(place_.list.c_str());
    if (list && list->same_file(record_.new_list)) {
        return;  // The rename was done; only its answer was lost.
    }
    if (list && list->same_file(list_identity_)) {
        // Where the system says why, the user can do something about it.
        report_failure_and_stop(
            {MSG_REPLACE_FAILED, platform::is_in_use(error) ? MSG_LIST_HELD_OPEN : MSG_SOME_ERROR},
            LIST_FILE_NAME, error);
    }
    report_failure_and_stop({MSG_REPLACE_UNCLEAR, MSG_SOME_ERROR}, LIST_FILE_NAME, error);
}

HeldThumbnails* ListReplacement::holding_folder() {
    check_not_committed("holding_folder");
    return held_ ? &*held_ : nullptr;
}

void ListReplacement::check_not_committed(std::string_view call) const {
    if (committed_) {
        QXTIDY_BUG(std::string(call) + " after the list was replaced");
    }
}

void ListReplacement::commit() {
    check_not_committed("commit");
    // The moves reach the disk before the list that no longer names their
    // entries does.
    if (held_) {
        const platform::Status durable = held_->make_durable();
        if (!durable) {
            report_failure_and_stop({MSG_HOLD_SYNC_FAILED, MSG_SOME_ERROR}, held_->folder().path(),
                                    durable.error());
        }
    }
    confirm_unchanged(disk_, list_identity_, place_);
    // The new list is known by what it holds from here on, on every
    // computer: without it, the record names a replacement never made.
    platform::File record_file = std::move(*record_file_);
    record_file_.reset();
    record_new_list(disk_, std::move(record_file), new_list_->content_written());
    rename_attempted_ = true;
    const platform::Result<platform::Replaced> replaced =
        disk_.replace_file(new_list_name_->name().c_str(), place_.list.c_str());
    if (!replaced) {
        judge_failed_rename(replaced.error());
    }
    // From here on the run goes forward: the new list is the list, and the
    // record holds what is left to do, should the run end on the way.
    committed_ = true;
    new_list_name_->disown();
    backup_scratch_->disown();
    KnownHolds known = held_ ? held_->let_go_of_earlier() : KnownHolds{};
    known.last = last_tidy_;
    earlier_ = complete_replacement(disk_, options_, record_, true, pic_, known);
    last_tidy_ = known.last;
    if (replaced && !replaced->durable) {
        report_failure_and_stop({MSG_SYNC_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME,
                                replaced->durable.error());
    }
}

void ListReplacement::tell_what_is_not_kept() const {
    for (const ModeNotice& notice : modes_not_kept_) {
        print(MSG_MODE_NOT_KEPT, notice.file, notice.mode.asked, notice.mode.has);
    }
    for (const NotKept& notice : not_kept_) {
        print(notice.message, notice.what);
        print_reason({LIST_FILE_NAME, notice.error});
    }
    if (other_names_) {
        print(MSG_LIST_HAS_OTHER_NAMES);
    }
}

void ListReplacement::read_back_mode() {
    if (const std::optional<ModeNotKept> mode =
            mode_read_back(disk_, place_.new_list, mode_asked_)) {
        // The list's own notice before the backup's.
        modes_not_kept_.insert(modes_not_kept_.begin(), {LIST_FILE_NAME, *mode});
    }
}

void ListReplacement::finish_new_list(bool written) {
    try {
        if (!written || !new_list_->finish(true)) {
            report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, place_.new_list,
                                    new_list_->error());
        }
        read_back_mode();
        stop_if_interrupted();
    } catch (const RunFailed&) {
        print(MSG_LIST_UNCHANGED);
        throw;
    }
}

void ListReplacement::rewrite(ByteReader& line_file) {
    check_not_committed("rewrite");
    {
        // The list is closed again before it is replaced: Windows cannot
        // replace a file that is held open.
        ByteReader list = reopen_list(disk_, list_identity_, true, MSG_LIST_MISSING_TO_REPLACE);
        print(MSG_REMOVING_ENTRIES);
        finish_new_list(copy_kept_lines(list, line_file, *new_list_));
    }
    print(MSG_REPLACING_LIST);
    tell_what_is_not_kept();
    commit();
    print(MSG_DONE);
}

void ListReplacement::copy_from(ByteReader& source, std::uint64_t size,
                                std::string_view source_name) {
    check_not_committed("copy_from");
    std::uint64_t copied = 0;
    bool written = true;
    for (int byte = source.get(); byte != END_OF_FILE && written; byte = source.get()) {
        written = new_list_->put(static_cast<char>(byte));
        ++copied;
    }
    finish_new_list(written);
    // Read to its end, the file must have had the size it had when compared.
    if (copied != size) {
        print(MSG_LIST_UNCHANGED);
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, source_name);
    }
}

void ListReplacement::put_copy_in_place() {
    tell_what_is_not_kept();
    commit();
}
