// SPDX-License-Identifier: MIT
#include "lock.h"

#include <chrono>

#include "arguments.h"
#include "files.h"
#include "locks.h"
#include "messages.h"
#include "replacement_record.h"
#include "scratch_stems.h"
#include "system_error.h"
#include "text_conversion.h"

namespace {

LockHolder this_run() {
    const std::uint64_t process = platform::process_number();
    return {platform::machine_id(),
            platform::boot_id(),
            platform::host_name(),
            process,
            platform::look_at_process(process).start,
            utc_text(std::chrono::system_clock::now())};
}

// Far more than any lock file holds: what is longer is none.
constexpr std::size_t LONGEST_LOCK_TEXT = 4096;

// The lock file's text, or why it cannot be read.
platform::Result<std::string> text_of(const platform::File& file) {
    std::string text(LONGEST_LOCK_TEXT, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const platform::Result<std::size_t> read =
            platform::read_some(file, text.data() + size, text.size() - size);
        if (!read) {
            return read.error();
        }
        if (*read == 0) {
            break;
        }
        size += *read;
    }
    text.resize(size);
    return text;
}

[[noreturn]] void refuse_unreadable_lock(platform::SystemError error) {
    report_failure_and_stop({MSG_LOCK_UNREADABLE, MSG_LOCK_REMOVE_IF_GONE}, LOCK_FILE_NAME, error);
}

// A lock file that is there, its local lock free (`locking`: held by this
// run, or not kept by the file system): refused unless it is stale; what it
// records.
LockRecord refuse_unless_stale(platform::FileSystem& disk, const platform::File& file,
                               platform::Locking locking, const LockHolder& self) {
    const platform::Result<std::string> text = text_of(file);
    if (!text) {
        refuse_unreadable_lock(text.error());
    }
    // A run killed between making it and writing it tells nothing of
    // itself: taken over as one given back, its scratch files left alone.
    if (text->empty()) {
        if (locking != platform::Locking::locked || !empty_lock_is_stale(disk, LOCK_FILE_NAME)) {
            report_failure_and_stop({MSG_LOCK_EMPTY, MSG_LOCK_REMOVE_IF_GONE});
        }
        return LockRecord{LockHolder(), true};
    }
    const std::optional<LockRecord> record = parse_lock_text(*text);
    switch (judge_left_lock(record, self, platform::look_at_process)) {
        case LeftLock::stale:
            break;
        case LeftLock::unreadable:
            report_failure_and_stop({MSG_LOCK_UNREADABLE, MSG_LOCK_REMOVE_IF_GONE});
        case LeftLock::running:
            report_failure_and_stop({MSG_ANOTHER_RUN});
        case LeftLock::held:
            print(MSG_LOCK_HELD_BY, platform::utf8_to_cp932(record->holder.host));
            print(MSG_LOCK_SINCE, record->holder.started);
            report_failure_and_stop({MSG_LOCK_REMOVE_IF_GONE});
    }
    return *record;
}

// Opens the lock file that is there and locks it: how, or nothing when it
// went in between.
std::optional<platform::Locking> lock_found(std::optional<platform::File>& file, bool exclusive) {
    platform::Result<platform::OpenedLock> found = platform::open_locked(LOCK_FILE_NAME, exclusive);
    if (!found && platform::is_not_there(found.error())) {
        return std::nullopt;
    }
    if (!found) {
        refuse_unreadable_lock(found.error());
    }
    if (found->locking == platform::Locking::taken) {
        report_failure_and_stop({MSG_ANOTHER_RUN});
    }
    file = std::move(found->file);
    return found->locking;
}

// Gives the lock back where the file could not be removed: the next run,
// on any computer, takes it over.
bool mark_released() {
    platform::Result<platform::File> file = platform::open_for_writing(LOCK_FILE_NAME);
    return file && platform::write_all(*file, RELEASED_HEADER.data(), RELEASED_HEADER.size()) &&
           platform::sync(*file) && platform::close_checked(*file);
}

// Removes the lock file this run made, or else gives it back.
void give_back(platform::File& file) {
    if (!platform::remove_locked(LOCK_FILE_NAME, file) && !mark_released()) {
        print(MSG_TEMPORARY_LEFT, LOCK_FILE_NAME);
    }
}

// The scratch files of the run that is gone that no record names: its line
// numbers, and its new list and backup scratch where it was killed before
// its record was whole. What a record names is its recovery's.
void remove_files_of_gone_run(platform::FileSystem& disk, const LockHolder& gone) {
    static_cast<void>(disk.remove_file(scratch_name(LINE_FILE_STEM, gone).c_str()));
    if (!record_names_files(disk)) {
        for (const std::string_view stem : {NEW_LIST_STEM, BACKUP_SCRATCH_STEM}) {
            static_cast<void>(disk.remove_file(scratch_name(stem, gone).c_str()));
        }
    }
}

// A run that ends a moment before a run looks at its lock.
constexpr int TRIES = 3;

}  // namespace

bool empty_lock_is_stale(platform::FileSystem& disk, const char* name) {
    // The lock is the collection's, in the folder the run is in.
    const platform::Result<platform::Directory> here = disk.open_directory(".");
    if (!here || !disk.on_local_disk(*here)) {
        return false;
    }
    const platform::Result<std::chrono::system_clock::time_point> written =
        disk.modified_time(name);
    return written && disk.now() - *written > LONGEST_EMPTY_LOCK;
}

RunLock::RunLock(platform::FileSystem& disk, Use use) : disk_(disk), self_(this_run()) {
    if (use == Use::change) {
        take();
    } else {
        look();
    }
}

RunLock::~RunLock() {
    if (made_) {
        give_back(*file_);
    }
}

// A dry run makes nothing: no lock is taken where there is none.
void RunLock::look() {
    if (const std::optional<platform::Locking> locking = lock_found(file_, false)) {
        refuse_unless_stale(disk_, *file_, *locking, self_);
    }
}

void RunLock::take() {
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        if (made_by_this_run()) {
            return;
        }
        const std::optional<platform::Locking> locking = lock_found(file_, true);
        if (!locking) {
            continue;
        }
        const LockRecord left = refuse_unless_stale(disk_, *file_, *locking, self_);
        if (!left.released) {
            remove_files_of_gone_run(disk_, left.holder);
        }
        // Never rewritten in place: the old file goes, and the new one is
        // made as any other, which only one of the runs that found the old
        // one stale makes.
        const platform::Status removed = platform::remove_locked(LOCK_FILE_NAME, *file_);
        if (!removed) {
            report_failure_and_stop({MSG_LOCK_NOT_TAKEN_OVER, MSG_SOME_ERROR}, LOCK_FILE_NAME,
                                    removed.error());
        }
        if (!made_by_this_run()) {
            report_failure_and_stop({MSG_ANOTHER_RUN});
        }
        return;
    }
    report_failure_and_stop({MSG_ANOTHER_RUN});
}

namespace {

// The lock is the run's first file: a folder that takes none says so, and
// what the user can do about it, before anything else is tried.
[[noreturn]] void report_lock_not_made(platform::SystemError error) {
    if (platform::is_write_refused(error)) {
        const platform::Result<std::string> folder = platform::working_directory();
        print(MSG_FOLDER_READ_ONLY, platform::argument_in_cp932(folder ? *folder : "."));
        report_failure_and_stop({}, LOCK_FILE_NAME, error);
    }
    report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, LOCK_FILE_NAME, error);
}

}  // namespace

// Makes the lock file and writes this run down in it; false where
// something has its name.
bool RunLock::made_by_this_run() {
    platform::Result<std::optional<platform::File>> made =
        platform::create_locked(LOCK_FILE_NAME, lock_text(self_));
    if (!made) {
        report_lock_not_made(made.error());
    }
    if (!made->has_value()) {
        return false;
    }
    file_ = std::move(*made);
    made_ = true;
    return true;
}
