// SPDX-License-Identifier: MIT
// Makes the new list without the recorded lines and puts it in the old
// list's place in one step, keeping the old list as the backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup.h"
#include "bring_back.h"
#include "buffered_io.h"
#include "file_system.h"
#include "files.h"
#include "holds.h"
#include "list_place.h"
#include "lock.h"
#include "messages.h"
#include "replacement_record.h"
#include "run_options.h"
#include "scratch_stems.h"
#include "system_error.h"
#include "temporary_file.h"

// The new list's scratch file: tmp_list.<run>.txt.
// Copies `list` to `out` leaving out the lines whose numbers `line_file`
// holds in ascending order, and reports each line left out. False as soon as
// a write to `out` fails.
bool copy_kept_lines(ByteReader& list, ByteReader& line_file, ByteWriter& out);

// The path of the file that replacing the list replaces: the list itself, or
// the file a linked list leads to. Ends the run if the link leads nowhere.
std::string replaced_list_path(platform::FileSystem& disk);

// The list as check_list_before_changes found it under the run's lock, for
// a replacement made next.
struct CheckedList {
    platform::File file;
    // What replaced_list_path gave; empty for a dry run.
    std::string replaced_path;
};

// The list the count pass saw must still be the list once the run's lock is
// held: a run that held it may have replaced the list in between. A list
// that may not be written is not replaced either, unless `dry_run`.
CheckedList check_list_before_changes(platform::FileSystem& disk,
                                      const platform::FileIdentity& list_identity, bool dry_run);

// The replacement of the list the count pass saw (`list_identity`), made
// ready before the entry pass moves any thumbnail, in the order commit.h
// writes down: the new list's file is created, with the old list's mode and
// owner, the record written, the old list given its scratch name, and, for
// a tidy with a pic, the holding folder made; so that a folder that refuses
// any of them fails the run with nothing changed. Until the commit, whatever
// the run made goes again when this is destroyed, and the thumbnails go
// back into pic.
class ListReplacement {
  public:
    // What the new list could not take over from the old one, told only
    // when it replaces the list: a run that replaces nothing has nothing
    // to say about it.
    struct NotKept {
        const Message& message;
        std::string what;
        platform::SystemError error;
    };

    // With `text`, the new list is written by the platform's text rules (LF
    // as CR LF on Windows); without, byte for byte. With `pic`, the
    // replacement is a tidy's, which holds the thumbnails it takes out.
    // The scratch files carry the name of the run that holds `lock`;
    // `checked_list` is the list as check_list_before_changes left it, under
    // that lock, so that it is not opened, checked or looked for again;
    // `list_content` what the count pass read of it; `line_file` the file
    // of line numbers of a tidy, which the record names (none for an undo).
    // The folders the thumbnails are held in are `disk`'s, and are let go of
    // at the commit as `options` ask; `last_tidy` is the last-tidy file as
    // the run last read or wrote it under `lock` (none: it is read at the
    // commit). Without `pic`,
    // the replacement is an undo's, which brings back the hold `undone`
    // (none where it is empty) once the list is in place.
    ListReplacement(platform::FileSystem& disk, const RunLock& lock, const RunOptions& options,
                    CheckedList checked_list, const platform::FileIdentity& list_identity,
                    const FileContent& list_content, const std::string& line_file, bool text,
                    const platform::Directory* pic, std::optional<LastTidy> last_tidy,
                    const std::string& undone = {});
    ~ListReplacement();
    ListReplacement(const ListReplacement&) = delete;
    ListReplacement& operator=(const ListReplacement&) = delete;

    // The list's identity, as every later pass over it must find it.
    const platform::FileIdentity& list_identity() const { return list_identity_; }

    // The folder the thumbnails are moved into, until the commit; nothing
    // without a pic.
    HeldThumbnails* holding_folder();

    // Writes the new list without the lines recorded in `line_file` and
    // puts it in the list's place, the old list becoming the backup
    // (commit). The old list stays as it was unless the new one has been
    // written completely; standard error says which is the case.
    void rewrite(ByteReader& line_file);

    // Writes `source` (the file `source_name`, of `size` bytes) byte for byte
    // as the new list. put_copy_in_place then puts it in the list's place, the
    // old list becoming the backup, as rewrite does: once `source` is closed,
    // since Windows replaces no file that is held open.
    void copy_from(ByteReader& source, std::uint64_t size, std::string_view source_name);
    void put_copy_in_place();

    // Once committed: what the commit did to the tidy before.
    const EarlierTidyDeleted& earlier_tidy() const { return earlier_; }
    // Once committed: the last-tidy file as the commit left it.
    const std::optional<LastTidy>& last_tidy() const { return last_tidy_; }

  private:
    // Stops on a call that only fits before the commit (`call`) made after
    // it: a replacement is committed once.
    void check_not_committed(std::string_view call) const;
    void tell_what_is_not_kept() const;

    // Finishes the new list after it was written (`written`: no write failed);
    // the run ends, saying that the list is as it was, if it cannot be.
    void finish_new_list(bool written);
    // Tells, with the notices, where the written new list does not have the
    // mode asked.
    void read_back_mode();

    // Steps 5 to 9: the held thumbnails made durable, the new list in the
    // list's place, the old one the backup, earlier held thumbnails deleted.
    void commit();
    // Before the commit: the thumbnails back into pic, and what the run made
    // removed, as far as it is the run's own; the record stays where not
    // everything could be put back.
    void give_up() noexcept;
    // Leaves the scratch file to the user, saying `where` it is.
    void keep_for_the_user(std::optional<TemporaryFile>& scratch, const Message& where);
    // What the list's name holds after a rename the system said failed.
    void judge_failed_rename(platform::SystemError error);

    platform::FileSystem& disk_;
    RunOptions options_;
    // The list counted, its change time as the run's own link left it.
    platform::FileIdentity list_identity_;
    ListPlace place_;
    const platform::Directory* pic_;
    TidyRecord record_;
    bool record_written_ = false;
    // The record, open until the new list's content is added to it.
    std::optional<platform::File> record_file_;
    bool committed_ = false;
    bool rename_attempted_ = false;
    EarlierTidyDeleted earlier_;
    std::optional<LastTidy> last_tidy_;
    // The list has hard links of the user's, which keep the old list.
    bool other_names_ = false;
    std::optional<TemporaryFile> new_list_name_;
    std::optional<TemporaryFile> backup_scratch_;
    std::vector<NotKept> not_kept_;
    // The files whose mode the file system did not keep, shown as named.
    struct ModeNotice {
        std::string file;
        ModeNotKept mode;
    };
    std::vector<ModeNotice> modes_not_kept_;
    // The mode the new list is to have, to be read back once it is written.
    std::optional<std::uint32_t> mode_asked_;
    // Closed before the names above go.
    std::optional<ByteWriter> new_list_;
    std::optional<HeldThumbnails> held_;
};
