// SPDX-License-Identifier: MIT
#include "list_rewriter.h"

#include "line_numbers.h"
#include "list_backup.h"
#include "list_reader.h"
#include "list_refusal.h"
#include "messages.h"

namespace {

// A name beside `list` that nothing has yet, `base` with the run's process
// number and a count after it: made with O_EXCL (or a link, which never
// replaces either), a file of that name appearing in between is refused
// rather than touched.
// Where the folder cannot be looked into, the last name tried is taken, and
// making the file there fails with the system's reason.
std::string unused_name_beside(const std::string& list, const std::string& base) {
    constexpr unsigned TRIES = 100;
    const std::string stem = base + "." + std::to_string(platform::process_number()) + ".";
    std::string name;
    for (unsigned count = 0; count < TRIES; ++count) {
        name = platform::path_beside(list, stem + std::to_string(count));
        if (!platform::name_taken(name.c_str())) {
            break;
        }
    }
    return name;
}

ListPlace where_the_list_is() {
    const std::string list = replaced_list_path();
    if (list == LIST_FILE_NAME) {
        return {list, NEW_LIST_FILE_NAME, BACKUP_SCRATCH_NAME, true};
    }
    return {list, unused_name_beside(list, NEW_LIST_FILE_NAME),
            unused_name_beside(list, BACKUP_SCRATCH_NAME), false};
}

std::optional<platform::FileIdentity> current_identity(const std::string& list) {
    std::optional<platform::File> file = platform::open_for_reading(list.c_str());
    return file ? platform::identity(*file) : std::nullopt;
}

// Only the holder of the run's lock comes here: a file of a scratch name in
// the collection is what a run that died left. A backup scratch goes only
// when it is another name of the list itself; any other may be the only old
// list left by a run that could not give it the backup's name, and is kept:
// this run's scratch takes a name of its own.
void clear_stale_backup(ListPlace& place, const platform::FileIdentity& list_identity) {
    if (!place.in_collection) {
        return;
    }
    const std::string& scratch = place.backup_scratch;
    if (!platform::name_taken(scratch.c_str())) {
        return;
    }
    const std::optional<platform::FileIdentity> stale = current_identity(scratch);
    if (stale && stale->same_file(list_identity)) {
        platform::remove_file(scratch.c_str());
    } else {
        place.backup_scratch = unused_name_beside(place.list, BACKUP_SCRATCH_NAME);
    }
}

ByteWriter create_new_list(const ListPlace& place, const ByteReader& list, bool text,
                           std::vector<ListReplacement::NotKept>& not_kept) {
    // A new list of a run that died is replaced, in the collection only.
    std::optional<platform::File> file =
        place.in_collection ? platform::create_fresh(place.new_list.c_str(), list.file())
                            : platform::create_new(place.new_list.c_str(), list.file());
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, place.new_list,
                                platform::last_error());
    }
    // Who else may read the list stays as it was, as far as the system lets
    // it; the mode never gives more than before.
    for (const platform::NotKept& attribute :
         platform::copy_extended_attributes(*file, *list.file())) {
        not_kept.push_back({MSG_ATTRIBUTE_NOT_KEPT, attribute.what, attribute.error});
    }
    // Run as root over a user's collection, the list stays the user's. Not
    // being allowed to is no reason to keep the old list.
    const platform::OwnerKept kept = platform::copy_owner(*file, *list.file());
    if (!kept.owner || !kept.group) {
        not_kept.push_back({MSG_OWNER_NOT_KEPT, {}, kept.error});
    }
    if (kept.group_access_removed) {
        not_kept.push_back({MSG_GROUP_ACCESS_REMOVED, {}, kept.error});
    }
    return ByteWriter(std::move(*file), text);
}

// Another program may have written a list of its own in the meantime; that
// one is not overwritten with a copy of the old.
void confirm_unchanged(const platform::FileIdentity& list_identity, const ListPlace& place) {
    if (current_identity(place.list) != list_identity) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
}

}  // namespace

std::string replaced_list_path() {
    std::optional<std::string> list = platform::replaced_path(LIST_FILE_NAME);
    if (!list) {
        report_failure_and_stop({MSG_REPLACE_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME,
                                platform::last_error());
    }
    return *list;
}

void check_list_before_changes(const platform::FileIdentity& list_identity, bool dry_run) {
    std::optional<platform::File> list = platform::open_for_reading(LIST_FILE_NAME);
    if (!list || platform::identity(*list) != list_identity) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
    if (!dry_run) {
        refuse_list_that_cannot_be_replaced(*list, replaced_list_path());
    }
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

void put_in_place(const platform::FileIdentity& list_identity, const ListPlace& place,
                  TemporaryFile& new_list, TemporaryFile& backup_scratch) {
    confirm_unchanged(list_identity, place);
    const platform::ReplaceResult result =
        platform::replace_file(new_list.name().c_str(), place.list.c_str());
    const platform::SystemError error = platform::last_error();
    if (result == platform::ReplaceResult::not_replaced) {
        // The earlier backup stays; the scratch name of the old list goes.
        report_failure_and_stop({MSG_REPLACE_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME, error);
    }
    new_list.disown();  // Its name is the list's now.
    keep_backup(place.list, backup_scratch);
    if (result == platform::ReplaceResult::replaced_not_durable) {
        report_failure_and_stop({MSG_SYNC_FAILED, MSG_SOME_ERROR}, LIST_FILE_NAME, error);
    }
}

ListReplacement::ListReplacement(const platform::FileIdentity& list_identity, bool text)
    : list_identity_(list_identity), place_(where_the_list_is()) {
    check_backup_name(place_.list);
    clear_stale_backup(place_, list_identity_);
    {
        const ByteReader list = reopen_list(list_identity_, true, MSG_LIST_MISSING_SP);
        new_list_.emplace(create_new_list(place_, list, text, not_kept_));
        new_list_name_.emplace(place_.new_list);
    }
    make_backup_scratch(place_.list, list_identity_, place_.backup_scratch, backup_scratch_);
    // The scratch must be the counted list, not one another program put in
    // its place before the link was made.
    confirm_unchanged(list_identity_, place_);
}

void ListReplacement::tell_what_is_not_kept() const {
    for (const NotKept& notice : not_kept_) {
        print(notice.message, notice.what);
        print_reason({LIST_FILE_NAME, notice.error});
    }
}

void ListReplacement::finish_new_list(bool written) {
    try {
        if (!written || !new_list_->finish(true)) {
            report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, place_.new_list,
                                    new_list_->error());
        }
        stop_if_interrupted();
    } catch (const RunFailed&) {
        print(MSG_LIST_UNCHANGED);
        throw;
    }
}

void ListReplacement::rewrite(ByteReader& line_file) {
    {
        // The list is closed again before it is replaced: Windows cannot
        // replace a file that is held open.
        ByteReader list = reopen_list(list_identity_, true, MSG_LIST_MISSING_SP);
        print(MSG_REMOVING_ENTRIES);
        finish_new_list(copy_kept_lines(list, line_file, *new_list_));
    }
    print(MSG_REPLACING_LIST);
    tell_what_is_not_kept();
    put_in_place(list_identity_, place_, *new_list_name_, *backup_scratch_);
    print(MSG_DONE);
}

void ListReplacement::copy_from(ByteReader& source, std::uint64_t size,
                                std::string_view source_name) {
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
    put_in_place(list_identity_, place_, *new_list_name_, *backup_scratch_);
}
