// SPDX-License-Identifier: MIT
// The replacement of the list and its recovery, on files kept in memory: the
// order of its steps as the file system saw them, what a failing call at
// each step leaves, and what the next run makes of each state a record can
// be found in. The lock of a run that replaces the list alone is the
// disk's, in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "collection.h"
#include "commit/backup.h"
#include "commit/commit.h"
#include "commit/lock.h"
#include "commit/replacement.h"
#include "commit/undo.h"
#include "files.h"
#include "list_reader.h"
#include "memory_file_system.h"
#include "messages.h"
#include "scratch_folder.h"
#include "test_platform.h"

namespace {

using Call = MemoryFileSystem::Call;
using Answer = MemoryFileSystem::Answer;

const std::string LIST = LIST_FILE_NAME;
const std::string BACKUP = LIST + ".bak";
const std::string ROOT = "pic/.qxtidy-removed";
const std::string OLD_LIST = "a.flv\nb.flv\nc.flv\n";
// The old list less its second line, which every commit here leaves out,
// its lines ended by the platform's text rules.
const std::string NEW_LIST =
    platform::text_files_use_crlf ? "a.flv\r\nc.flv\r\n" : "a.flv\nc.flv\n";

std::size_t position(const std::vector<std::string>& changes, const std::string& change) {
    return static_cast<std::size_t>(std::find(changes.begin(), changes.end(), change) -
                                    changes.begin());
}

// Where `change` was made last; changes.size() where it never was.
std::size_t last_position(const std::vector<std::string>& changes, const std::string& change) {
    const auto last = std::find(changes.rbegin(), changes.rend(), change);
    return last == changes.rend() ? changes.size()
                                  : static_cast<std::size_t>(changes.rend() - last - 1);
}

// A tidy's replacement of the list, with pic, leaving out line 2; false when
// the run failed.
bool commit_tidy(MemoryFileSystem& disk, const RunLock& lock) {
    try {
        ListReader reader{disk};
        count_list_lines(reader);
        const platform::Directory pic = std::move(*disk.open_directory("pic"));
        ListReplacement replacement(
            disk, lock, RunOptions{}, check_list_before_changes(disk, reader.identity, false),
            reader.identity, reader.content, "tmp_line.run-1.txt", true, &pic, std::nullopt);
        ByteReader lines("2\n");
        replacement.rewrite(lines);
        return true;
    } catch (const RunFailed&) {
        return false;
    }
}

struct Scratch {
    std::string new_list;
    std::string backup;
};

Scratch scratch_of(const RunLock& lock) {
    return {lock.scratch_name(NEW_LIST_STEM), lock.scratch_name(BACKUP_SCRATCH_STEM)};
}

using CommitSteps = InScratchFolder;

TEST_F(CommitSteps, RecordFirstNewListSyncedBeforeTheRenameBackupAfterItRecordLast) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const RunLock lock(disk, RunLock::Use::change);
    const Scratch scratch = scratch_of(lock);
    ASSERT_TRUE(commit_tidy(disk, lock));

    const std::vector<std::string> changes = disk.changes();
    const std::string rename = "replace " + scratch.new_list + " " + LIST;
    const std::string backup = "replace " + scratch.backup + " " + BACKUP;
    struct Order {
        std::string earlier;
        std::string later;
    };
    for (const Order& order : std::vector<Order>{
             // The record is on the disk, its name too, before the backup's
             // scratch and the holding folder it names are made.
             {"create " + scratch.new_list, "create tmp_tidy.txt"},
             {"create tmp_tidy.txt", "write tmp_tidy.txt"},
             {"write tmp_tidy.txt", "sync tmp_tidy.txt"},
             {"sync tmp_tidy.txt", "sync_directory ."},
             {"sync_directory .", "link " + LIST + " " + scratch.backup},
             {"sync_directory .", "make pic/.qxtidy-removed"},
             // The new list whole on the disk before it takes the list's name.
             {"make pic/.qxtidy-removed", "write " + scratch.new_list},
             {"write " + scratch.new_list, "sync " + scratch.new_list},
             {"sync " + scratch.new_list, rename},
             // The backup's name only after the list's.
             {rename, backup},
             // The last-tidy file, whole and synced under a scratch name,
             // takes its name in one step before the record goes.
             {backup, "create " + ROOT + "/last-tidy.new"},
             {"create " + ROOT + "/last-tidy.new", "write " + ROOT + "/last-tidy.new"},
             {"write " + ROOT + "/last-tidy.new", "sync " + ROOT + "/last-tidy.new"},
             {"sync " + ROOT + "/last-tidy.new",
              "replace " + ROOT + "/last-tidy.new " + ROOT + "/last-tidy.txt"},
             {"replace " + ROOT + "/last-tidy.new " + ROOT + "/last-tidy.txt",
              "remove tmp_tidy.txt"},
         }) {
        SCOPED_TRACE(order.earlier + " before " + order.later);
        ASSERT_LT(position(changes, order.earlier), changes.size());
        ASSERT_LT(position(changes, order.later), changes.size());
        EXPECT_LT(position(changes, order.earlier), position(changes, order.later));
    }
    EXPECT_EQ(changes.back(), "remove tmp_tidy.txt");
    // The new list's content goes into the record once the new list is on
    // the disk, and is on the disk itself before the rename: a record
    // without it names a replacement not yet made.
    const std::size_t new_content = last_position(changes, "write tmp_tidy.txt");
    const std::size_t new_content_synced = last_position(changes, "sync tmp_tidy.txt");
    EXPECT_LT(position(changes, "sync " + scratch.new_list), new_content);
    EXPECT_LT(new_content, new_content_synced);
    EXPECT_LT(new_content_synced, position(changes, rename));
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), OLD_LIST);
    EXPECT_FALSE(disk.has_file(scratch.new_list));
    EXPECT_FALSE(disk.has_file(scratch.backup));
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk.open_files(), 0U);
}

// The record is made only where nothing has its name, as the file server
// decides for every client: one another run made first is that run's, and
// the commit ends before it changes anything.
TEST_F(CommitSteps, RecordOfAnotherRunIsLeftAsItIs) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const std::string theirs = "qxtidy record 1\nlist another\n";
    disk.add_file(TIDY_RECORD_NAME, theirs);
    const RunLock lock(disk, RunLock::Use::change);
    const Scratch scratch = scratch_of(lock);

    EXPECT_FALSE(commit_tidy(disk, lock));
    EXPECT_EQ(disk.bytes_of(TIDY_RECORD_NAME), theirs);
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
    EXPECT_FALSE(disk.has_file(scratch.new_list));
    EXPECT_FALSE(disk.has_file(scratch.backup));
    EXPECT_EQ(disk.names_in("pic"), std::vector<std::string>());
    EXPECT_EQ(disk.open_files(), 0U);
}

// Without hard links the backup's scratch is a copy of the old list, made,
// written and synced before the list is replaced.
TEST_F(CommitSteps, BackupIsACopyWhereThereAreNoHardLinks) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const RunLock lock(disk, RunLock::Use::change);
    const Scratch scratch = scratch_of(lock);
    disk.answer_next(SEAM_CALL(link_file), scratch.backup, Answer::no_hard_links());
    ASSERT_TRUE(commit_tidy(disk, lock));

    const std::vector<std::string> changes = disk.changes();
    const std::size_t rename = position(changes, "replace " + scratch.new_list + " " + LIST);
    ASSERT_LT(rename, changes.size());
    EXPECT_LT(position(changes, "create " + scratch.backup),
              position(changes, "write " + scratch.backup));
    EXPECT_LT(position(changes, "write " + scratch.backup),
              position(changes, "sync " + scratch.backup));
    EXPECT_LT(position(changes, "sync " + scratch.backup), rename);
    EXPECT_EQ(position(changes, "link " + LIST + " " + scratch.backup), changes.size());
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), OLD_LIST);
    EXPECT_EQ(disk.open_files(), 0U);
}

// The backup's scratch that a run of this computer made as another name of
// the list and could not remove (a player held the list) is no name the
// user gave the list: the next commit removes it without a notice. Any
// other name, or another file under such a name, is the user's.
struct LeftName {
    const char* what;
    // The name, "<this computer>" standing for this computer's part of a
    // scratch name ("tmp_backup.<host>-").
    std::string name;
    // Another name of the list, or else another file.
    bool linked;
    bool removed;
    bool other_names_told;
};

using table_cases::PrintTo;

class LeftNames : public InScratchFolder, public testing::WithParamInterface<LeftName> {};

TEST_P(LeftNames, OnlyTheRunsOwnScratchLinkGoesUnannounced) {
    const LeftName& left = GetParam();
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const RunLock lock(disk, RunLock::Use::change);
    const std::string own = lock.scratch_name(BACKUP_SCRATCH_STEM);
    std::string name = left.name;
    const std::string marker = "<this computer>";
    if (const std::size_t at = name.find(marker); at != std::string::npos) {
        name.replace(at, marker.size(), own.substr(0, own.rfind('-') + 1));
    }
    if (left.linked) {
        ASSERT_TRUE(disk.link_file(LIST.c_str(), name.c_str()).ok());
    } else {
        disk.add_file(name, "an old list kept by the user");
    }
    testing::internal::CaptureStderr();
    const bool committed = commit_tidy(disk, lock);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(committed) << err;
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), OLD_LIST);
    EXPECT_EQ(!disk.has_file(name), left.removed);
    EXPECT_EQ(err.find(format_message(MSG_LIST_HAS_OTHER_NAMES)) != std::string::npos,
              left.other_names_told)
        << err;
    // Of more than one name at its open, the list's names are counted again
    // once the stale backup is cleared; of one, its open's count stands.
    EXPECT_EQ(disk.calls_to(SEAM_CALL(name_count)), left.linked ? 1U : 0U);
    EXPECT_EQ(disk.open_files(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeftNames,
    testing::Values(
        LeftName{"scratch link of a run here", "<this computer>4321.txt", true, true, false},
        LeftName{"scratch link with a count", "<this computer>4321.2.txt", true, true, false},
        LeftName{"scratch name holding another file", "<this computer>4321.txt", false, false,
                 false},
        LeftName{"scratch link of another computer", "tmp_backup.elsewhere-4321.txt", true, false,
                 true},
        LeftName{"scratch name with more after the number", "<this computer>4321.copy.txt", true,
                 false, true},
        LeftName{"user's own link", "mine.dat", true, false, true},
        // Cleared after the list's open under the lock, which counted it.
        LeftName{"backup scratch of an earlier release", OLD_BACKUP_SCRATCH_NAME, true, true,
                 false}),
    [](const testing::TestParamInfo<LeftName>& info) { return case_name(info.param.what); });

// A list of one name as it was opened under the lock has no name to clear:
// its open's count stands, and the file system is not asked again.
TEST_F(CommitSteps, ListOfOneNameIsCountedByItsOpen) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const RunLock lock(disk, RunLock::Use::change);
    testing::internal::CaptureStderr();
    const bool committed = commit_tidy(disk, lock);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(committed) << err;
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.calls_to(SEAM_CALL(name_count)), 0U);
    EXPECT_EQ(err.find(format_message(MSG_LIST_HAS_OTHER_NAMES)), std::string::npos) << err;
}

// --undo goes through the same replacement: the backup written as the new
// list, the list it replaces kept as the backup.
TEST_F(CommitSteps, UndoPutsTheBackupBackAndKeepsTheListItReplaces) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    {
        const RunLock lock(disk, RunLock::Use::change);
        ASSERT_TRUE(commit_tidy(disk, lock));
    }
    undo_last_tidy(disk, RunOptions{});
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), NEW_LIST);
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk.names_in("pic"), std::vector<std::string>());
    EXPECT_EQ(disk.open_files(), 0U);
}

// What a call that fails at one step of the commit leaves behind.
struct FailedStep {
    const char* what;
    Call call;
    // The name the answer is for: the list, the record, or one of the
    // run's scratch files ("new list", "backup").
    std::string name;
    Answer answer;
    bool run_succeeds;
    std::optional<std::string> list;
    std::optional<std::string> backup;
    bool record_left;
    // Where the run stopped half way, what it left under its scratch names.
    std::optional<std::string> new_list_left{};
    std::optional<std::string> backup_scratch_left{};
};

std::string name_for(const FailedStep& step, const Scratch& scratch) {
    if (step.name == "new list") {
        return scratch.new_list;
    }
    return step.name == "backup" ? scratch.backup : step.name;
}

class CommitFailures : public InScratchFolder, public testing::WithParamInterface<FailedStep> {};

TEST_P(CommitFailures, LeaveTheOldListOrTheNewOneAndNothingLost) {
    const FailedStep& step = GetParam();
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    const RunLock lock(disk, RunLock::Use::change);
    const Scratch scratch = scratch_of(lock);
    disk.answer_next(step.call, name_for(step, scratch), step.answer);

    EXPECT_EQ(commit_tidy(disk, lock), step.run_succeeds);
    EXPECT_EQ(disk.bytes_of(LIST), step.list);
    EXPECT_EQ(disk.bytes_of(BACKUP), step.backup);
    EXPECT_EQ(disk.has_file(TIDY_RECORD_NAME), step.record_left);
    EXPECT_EQ(disk.bytes_of(scratch.new_list), step.new_list_left);
    EXPECT_EQ(disk.bytes_of(scratch.backup), step.backup_scratch_left);
    EXPECT_EQ(disk.open_files(), 0U);
}

const Answer NO_SPACE = Answer::failure(system_error(Condition::no_space));
const Answer IO_ERROR = Answer::failure(system_error(Condition::io_error));

INSTANTIATE_TEST_SUITE_P(
    Table, CommitFailures,
    testing::Values(
        FailedStep{"record not created", SEAM_CALL(create_new), TIDY_RECORD_NAME, NO_SPACE, false,
                   OLD_LIST, std::nullopt, false},
        // Left empty for the next run, which removes it as a record cut short.
        FailedStep{"record made though answered failed", SEAM_CALL(create_new), TIDY_RECORD_NAME,
                   Answer::failure_after_doing_it(system_error(Condition::io_error)), false,
                   OLD_LIST, std::nullopt, true},
        FailedStep{"record not written", SEAM_CALL(write_all), TIDY_RECORD_NAME, NO_SPACE, false,
                   OLD_LIST, std::nullopt, false},
        FailedStep{"record not synced", SEAM_CALL(sync), TIDY_RECORD_NAME, IO_ERROR, false,
                   OLD_LIST, std::nullopt, false},
        FailedStep{"record's name not synced", SEAM_CALL(sync_directory), ".", IO_ERROR, false,
                   OLD_LIST, std::nullopt, false},
        FailedStep{"backup scratch not linked", SEAM_CALL(link_file), "backup", IO_ERROR, false,
                   OLD_LIST, std::nullopt, false},
        FailedStep{"new list not written", SEAM_CALL(write_all), "new list", NO_SPACE, false,
                   OLD_LIST, std::nullopt, false},
        FailedStep{"new list not synced", SEAM_CALL(sync), "new list", IO_ERROR, false, OLD_LIST,
                   std::nullopt, false},
        FailedStep{"rename refused", SEAM_CALL(replace_file), LIST, IO_ERROR, false, OLD_LIST,
                   std::nullopt, false},
        FailedStep{"rename reported failed that happened", SEAM_CALL(replace_file), LIST,
                   Answer::failure_after_doing_it(system_error(Condition::io_error)), true,
                   NEW_LIST, OLD_LIST, false},
        // The list's name gone, the rename not made: both lists stay under
        // the run's names, and the record, for the next run.
        FailedStep{"replace stopped between its two steps", SEAM_CALL(replace_file), LIST,
                   Answer::first_step_only(system_error(Condition::stale)), false, std::nullopt,
                   std::nullopt, true, NEW_LIST, OLD_LIST},
        // Done, but not yet sure to stay: a failure, with the new list in
        // place and the old one the backup.
        FailedStep{"folder not synced after the rename", SEAM_CALL(replace_file), LIST,
                   Answer::not_durable(system_error(Condition::io_error)), false, NEW_LIST,
                   OLD_LIST, false},
        FailedStep{"backup not renamed", SEAM_CALL(replace_file), BACKUP, IO_ERROR, false, NEW_LIST,
                   std::nullopt, true, std::nullopt, OLD_LIST},
        FailedStep{"record busy when removed", SEAM_CALL(remove_file), TIDY_RECORD_NAME,
                   Answer::failure(system_error(Condition::busy)), true, NEW_LIST, OLD_LIST, true}),
    [](const testing::TestParamInfo<FailedStep>& info) { return case_name(info.param.what); });

// --- The next run's recovery of what a record names.

struct LeftState {
    const char* what;
    // The record as this version writes it, knowing the lists by their
    // content ("committed": the new list's too), or as 1.3.0 wrote it, by
    // their numbers alone ("numbers").
    std::string record_knows;
    // What became of the list after the record was written: "old" (left
    // as it was), "new" (renamed over), "none" (the first step of a
    // two-step replace; "renumbered" where the new list has another number
    // since, "other lines" where it is no longer the new list), or "other"
    // (another program's list); ", renumbered" after "old" or "new": as
    // another computer's client numbers the list.
    std::string list_holds;
    bool with_held_thumbnail;
    bool recovered;
    std::optional<std::string> list;
    std::optional<std::string> backup;
    bool scratch_kept;
    // Where the held thumbnail is found afterwards.
    std::string thumbnail_at;
    // The record kept under a name of its own, for the runs after it.
    bool record_set_aside = false;
};

const std::string NEW_NAME = "tmp_list.gone-7.txt";
const std::string LINE_NAME = "tmp_line.gone-7.txt";
const std::string BACKUP_NAME = "tmp_backup.gone-7.txt";
const std::string HELD = "pic/.qxtidy-removed/20261221-000000-7";
const std::string OTHER_LIST = "d.flv\n";

FileContent content(const std::string& bytes) {
    FileContent content;
    content.add(bytes.data(), bytes.size());
    return content;
}

// Gives the file `path` a new number, its bytes unchanged.
void renumber(MemoryFileSystem& disk, const std::string& path) {
    const std::optional<std::string> bytes = disk.bytes_of(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    ASSERT_TRUE(disk.remove_file(path.c_str()).ok());
    disk.add_file(path, *bytes);
}

platform::FileIdentity identity_at(MemoryFileSystem& disk, const std::string& path) {
    platform::Result<platform::File> file = disk.open_for_reading(path.c_str());
    EXPECT_TRUE(file.ok()) << path;
    return *disk.identity(*file);
}

// The files a killed tidy left, as its record names them.
void leave_state(MemoryFileSystem& disk, const LeftState& state) {
    disk.add_file(LIST, OLD_LIST);
    disk.add_file(NEW_NAME, NEW_LIST);
    ASSERT_TRUE(disk.link_file(LIST.c_str(), BACKUP_NAME.c_str()).ok());
    disk.add_folder("pic");
    if (state.with_held_thumbnail) {
        disk.add_file(HELD + "/b.flv.jpg");
    }
    // A record that names no hold is an undo's.
    TidyRecord record{state.with_held_thumbnail ? ReplacementKind::tidy : ReplacementKind::undo,
                      LIST,
                      identity_at(disk, LIST),
                      identity_at(disk, NEW_NAME),
                      NEW_NAME,
                      BACKUP_NAME,
                      state.with_held_thumbnail ? HELD.substr(HELD.rfind('/') + 1) : ""};
    if (state.record_knows != "numbers") {
        record.old_content = content(OLD_LIST);
        record.line_file = LINE_NAME;
        disk.add_file(LINE_NAME, "2\n");
    }
    platform::File record_file = write_tidy_record(disk, record);
    if (state.record_knows == "committed") {
        record_new_list(disk, std::move(record_file), content(NEW_LIST));
    }
    if (state.list_holds.rfind("new", 0) == 0) {
        ASSERT_TRUE(disk.replace_file(NEW_NAME.c_str(), LIST.c_str()).ok());
    }
    if (state.list_holds == "old, renumbered" || state.list_holds == "new, renumbered") {
        renumber(disk, LIST);
    } else if (state.list_holds == "none") {
        ASSERT_TRUE(disk.remove_file(LIST.c_str()).ok());
    } else if (state.list_holds == "none, renumbered") {
        // A share client mounted afresh gives every file a new number.
        ASSERT_TRUE(disk.remove_file(LIST.c_str()).ok());
        ASSERT_TRUE(disk.remove_file(NEW_NAME.c_str()).ok());
        disk.add_file(NEW_NAME, NEW_LIST);
    } else if (state.list_holds == "none, other lines") {
        ASSERT_TRUE(disk.remove_file(LIST.c_str()).ok());
        ASSERT_TRUE(disk.remove_file(NEW_NAME.c_str()).ok());
        disk.add_file(NEW_NAME, OTHER_LIST);
    } else if (state.list_holds == "other") {
        ASSERT_TRUE(disk.remove_file(LIST.c_str()).ok());
        disk.add_file(LIST, OTHER_LIST);
    }
}

// The record under a name of its own, where one was set aside.
std::optional<std::string> record_set_aside(const MemoryFileSystem& disk) {
    for (const std::string& name : disk.names_in("")) {
        if (name.rfind("tmp_tidy.", 0) == 0 && name != TIDY_RECORD_NAME) {
            return disk.bytes_of(name);
        }
    }
    return std::nullopt;
}

using Recovery = testing::TestWithParam<LeftState>;

TEST_P(Recovery, CompletesRollsBackOrKeepsEverything) {
    const LeftState& state = GetParam();
    MemoryFileSystem disk;
    leave_state(disk, state);
    const std::optional<std::string> record = disk.bytes_of(TIDY_RECORD_NAME);
    bool recovered = false;
    try {
        recovered = recover_interrupted_run(disk, RunOptions{});
    } catch (const RunFailed&) {
        recovered = false;
    }
    EXPECT_EQ(recovered, state.recovered);
    EXPECT_EQ(disk.bytes_of(LIST), state.list);
    EXPECT_EQ(disk.bytes_of(BACKUP), state.backup);
    EXPECT_EQ(disk.has_file(NEW_NAME) && disk.has_file(BACKUP_NAME), state.scratch_kept);
    EXPECT_EQ(disk.has_file(TIDY_RECORD_NAME), !state.recovered && !state.record_set_aside);
    EXPECT_EQ(record_set_aside(disk), state.record_set_aside ? record : std::nullopt);
    // The killed tidy's line numbers go with the recovery, or stay with a
    // record set aside; a record of 1.3.0 names none.
    EXPECT_EQ(disk.has_file(LINE_NAME), state.record_knows != "numbers" && !state.recovered);
    if (!state.thumbnail_at.empty()) {
        EXPECT_TRUE(disk.has_file(state.thumbnail_at)) << state.thumbnail_at;
    }
    EXPECT_EQ(disk.open_files(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    testing::Values(
        LeftState{"new list in place completed", "committed", "new", false, true, NEW_LIST,
                  OLD_LIST, false, ""},
        LeftState{"old list in place rolled back", "committed", "old", false, true, OLD_LIST,
                  std::nullopt, false, ""},
        LeftState{"old list in place thumbnail put back", "committed", "old", true, true, OLD_LIST,
                  std::nullopt, false, "pic/b.flv.jpg"},
        LeftState{"new list in place thumbnail stays held", "committed", "new", true, true,
                  NEW_LIST, OLD_LIST, false, HELD + "/b.flv.jpg"},
        LeftState{"two step replace stopped completed", "committed", "none", false, true, NEW_LIST,
                  OLD_LIST, false, ""},
        // Another computer: every file has another number there, and the
        // lists are known by their bytes.
        LeftState{"another computer new list known by its content", "committed", "new, renumbered",
                  true, true, NEW_LIST, OLD_LIST, false, HELD + "/b.flv.jpg"},
        LeftState{"another computer old list known by its content", "committed", "old, renumbered",
                  true, true, OLD_LIST, std::nullopt, false, "pic/b.flv.jpg"},
        LeftState{"another computer old list of a tidy not committed known by its content",
                  "old list only", "old, renumbered", true, true, OLD_LIST, std::nullopt, false,
                  "pic/b.flv.jpg"},
        LeftState{"another computer two step replace stopped known by its content", "committed",
                  "none, renumbered", true, true, NEW_LIST, OLD_LIST, false, HELD + "/b.flv.jpg"},
        // Without the new list's content the replacement was never made:
        // a list of the new list's bytes is none of the record's.
        LeftState{"new list without its content in the record is not taken for it", "old list only",
                  "new", true, false, NEW_LIST, std::nullopt, false, "pic/b.flv.jpg", true},
        LeftState{"two step replace stopped not committed everything kept", "old list only", "none",
                  true, false, std::nullopt, std::nullopt, true, "pic/b.flv.jpg", true},
        // Neither list: the thumbnails back into pic, both lists kept, the
        // record set aside.
        LeftState{"two step replace stopped other lines thumbnail back record set aside",
                  "committed", "none, other lines", true, false, std::nullopt, std::nullopt, true,
                  "pic/b.flv.jpg", true},
        LeftState{"another list in place thumbnail back record set aside", "committed", "other",
                  true, false, OTHER_LIST, std::nullopt, true, "pic/b.flv.jpg", true},
        // Records of 1.3.0 and 1.2.0, which know the lists by their numbers.
        LeftState{"earlier record new list in place completed", "numbers", "new", false, true,
                  NEW_LIST, OLD_LIST, false, ""},
        LeftState{"earlier record old list in place thumbnail put back", "numbers", "old", true,
                  true, OLD_LIST, std::nullopt, false, "pic/b.flv.jpg"},
        LeftState{"earlier record two step replace stopped completed", "numbers", "none", false,
                  true, NEW_LIST, OLD_LIST, false, ""},
        // A tidy's new list, known as one by its holding folder, holds the
        // old list's lines less some.
        LeftState{"earlier record two step replace stopped renumbered completed by its lines",
                  "numbers", "none, renumbered", true, true, NEW_LIST, OLD_LIST, false,
                  HELD + "/b.flv.jpg"},
        // On another computer the old list is the backup scratch's bytes.
        LeftState{"earlier record another computer old list known by the backup scratch", "numbers",
                  "old, renumbered", true, true, OLD_LIST, std::nullopt, false, "pic/b.flv.jpg"},
        LeftState{"earlier record two step replace stopped other lines record set aside", "numbers",
                  "none, other lines", false, false, std::nullopt, std::nullopt, true, "", true},
        LeftState{"earlier record another list in place thumbnail back record set aside", "numbers",
                  "other", true, false, OTHER_LIST, std::nullopt, true, "pic/b.flv.jpg", true}),
    [](const testing::TestParamInfo<LeftState>& info) { return case_name(info.param.what); });

// The record a commit leaves knows both lists by what the disk holds of
// them, line ends as the platform writes them: a replace stopped between
// its two steps, seen from another computer that numbers every file anew,
// is completed there.
TEST_F(CommitSteps, RecordKnowsTheNewListByItsBytesOnAnotherComputer) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    std::optional<Scratch> scratch;
    {
        const RunLock lock(disk, RunLock::Use::change);
        scratch = scratch_of(lock);
        disk.answer_next(SEAM_CALL(replace_file), LIST,
                         Answer::first_step_only(system_error(Condition::stale)));
        ASSERT_FALSE(commit_tidy(disk, lock));
    }
    ASSERT_TRUE(disk.has_file(TIDY_RECORD_NAME));
    renumber(disk, scratch->new_list);
    renumber(disk, scratch->backup);
    EXPECT_TRUE(recover_interrupted_run(disk, RunOptions{}));
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), OLD_LIST);
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_FALSE(disk.has_file(scratch->new_list));
    EXPECT_EQ(disk.open_files(), 0U);
}

// A record as 1.3.0 (and 1.2.0) wrote it, byte for byte, which knows the
// lists by their numbers alone: on another computer the old list is known
// as the backup scratch's bytes, and the tidy is rolled back.
TEST(RecoveryOfARecord, OfTheEarlierReleaseIsRolledBackOnAnotherComputer) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_file(NEW_NAME, NEW_LIST);
    ASSERT_TRUE(disk.link_file(LIST.c_str(), BACKUP_NAME.c_str()).ok());
    disk.add_file(HELD + "/b.flv.jpg");
    const auto numbers = [&](const std::string& path) {
        const platform::FileIdentity identity = identity_at(disk, path);
        return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
               std::to_string(identity.inode_high);
    };
    disk.add_file(TIDY_RECORD_NAME, "qxtidy record 1\nlist " + LIST + "\nold " + numbers(LIST) +
                                        "\nnew " + numbers(NEW_NAME) + "\nnew-name " + NEW_NAME +
                                        "\nbackup-name " + BACKUP_NAME + "\nheld " +
                                        HELD.substr(HELD.rfind('/') + 1) + "\nend\n");
    renumber(disk, LIST);

    EXPECT_TRUE(recover_interrupted_run(disk, RunOptions{}));
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
    EXPECT_TRUE(disk.has_file("pic/b.flv.jpg"));
    EXPECT_FALSE(disk.has_file(NEW_NAME));
    EXPECT_FALSE(disk.has_file(BACKUP_NAME));
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk.open_files(), 0U);
}

TEST(RecoveryOfARecord, CutShortIsRemovedAndNamesNothing) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_file(TIDY_RECORD_NAME, "qxtidy record 1\nlist qx_flv");
    EXPECT_TRUE(recover_interrupted_run(disk, RunOptions{}));
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
}

// What an undo cannot bring back stays held, and ends it with a failure
// that names where: a holding folder this user may not open (another
// member's, of an earlier version, made for its maker alone) with how its
// owner shares it where modes share folders, one that cannot be listed, a thumbnail the system
// refuses to move. The list is back all the same, and a later undo, once
// the folder lets this user in, brings the rest.
struct LeftHeld {
    const char* what;
    // What the answer is given to: "root" or "hold" (its opening), "hold
    // listing", or "thumbnail" (its move).
    std::string refusing;
    Answer answer;
    // Where a hint, if any, names the folder that refuses: the root or the
    // hold.
    bool names_the_hold;
    bool with_hint;
    // The last-tidy file, inside the refusing root, cannot be written either:
    // the undo ends saying so, its record left for the next run.
    bool last_tidy_unwritable = false;
};

using table_cases::PrintTo;

class UndoLeavingThumbnailsHeld : public InScratchFolder,
                                  public testing::WithParamInterface<LeftHeld> {};

TEST_P(UndoLeavingThumbnailsHeld, FailsNamingWhereTheyStayAndALaterUndoBringsThemBack) {
    const LeftHeld& left = GetParam();
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_folder("pic");
    {
        const RunLock lock(disk, RunLock::Use::change);
        ASSERT_TRUE(commit_tidy(disk, lock));
    }
    const std::string root = std::string("pic/") + HOLDING_FOLDER;
    std::vector<std::string> holds = disk.names_in(root);
    std::erase_if(holds,
                  [&](const std::string& name) { return !disk.has_folder(root + "/" + name); });
    ASSERT_EQ(holds.size(), 1U);
    const std::string hold = root + "/" + holds.front();
    // As a tidy that held the gone entry's thumbnail leaves it.
    disk.add_file(hold + "/b.flv.jpg", "thumbnail");
    LastTidy last = read_last_tidy(disk);
    last.thumbnails = 1;
    write_last_tidy(disk, *disk.open_directory("pic"), last);
    // Refused for as long as this undo asks; a later one is let in.
    for (int times = 0; times < 8; ++times) {
        if (left.refusing == "thumbnail") {
            disk.answer_next(SEAM_CALL(move_file), hold + "/b.flv.jpg", left.answer);
        } else {
            disk.answer_next(left.refusing == "hold listing" ? SEAM_CALL(list_names)
                                                             : SEAM_CALL(open_directory_in),
                             left.refusing == "root" ? root : hold, left.answer);
        }
    }
    const std::string named = left.names_the_hold ? hold : root;

    flush_console();
    testing::internal::CaptureStderr();
    bool failed = false;
    try {
        undo_last_tidy(disk, RunOptions{});
    } catch (const RunFailed&) {
        failed = true;
    }
    flush_console();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    if (left.with_hint && platform::folders_share_by_mode) {
        EXPECT_NE(err.find(format_message(MSG_HOLD_NOT_SHARED, named, named)), std::string::npos)
            << err;
    }
    if (left.last_tidy_unwritable) {
        EXPECT_NE(err.find(format_message(MSG_WRITE_FAILED, root + "/last-tidy.txt")),
                  std::string::npos)
            << err;
    } else {
        EXPECT_TRUE(err.ends_with(format_message(MSG_THUMBNAILS_NOT_BACK, 1) +
                                  format_message(MSG_HOLD_FOLDER_AT, hold)))
            << err;
    }
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
    EXPECT_EQ(disk.names_in(hold), std::vector<std::string>{"b.flv.jpg"});
    EXPECT_EQ(disk.open_files(), 0U);

    disk.forget_answers();
    testing::internal::CaptureStdout();
    undo_last_tidy(disk, RunOptions{});
    flush_console();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
    EXPECT_EQ(disk.bytes_of("pic/b.flv.jpg"), "thumbnail");
    EXPECT_FALSE(disk.has_folder(root));
}

const platform::SystemError REFUSED = platform::access_denied;

INSTANTIATE_TEST_SUITE_P(
    Table, UndoLeavingThumbnailsHeld,
    testing::Values(LeftHeld{"holding root this user may not open", "root",
                             Answer::failure(REFUSED), false, true, true},
                    LeftHeld{"tidys hold this user may not open", "hold", Answer::failure(REFUSED),
                             true, true},
                    LeftHeld{"tidys hold that fails to open", "hold",
                             Answer::failure(system_error(Condition::io_error)), true, false},
                    LeftHeld{"tidys hold whose listing fails", "hold listing",
                             Answer::failure(system_error(Condition::io_error)), true, false},
                    LeftHeld{"thumbnail the system refuses to move", "thumbnail",
                             Answer::failure(REFUSED), true, false}),
    [](const testing::TestParamInfo<LeftHeld>& info) { return case_name(info.param.what); });

// A tidy that cannot open or read an earlier tidy's hold (another member's
// of an earlier version) still commits, and says what it leaves there.
struct EarlierHold {
    const char* what;
    bool open_fails;
    platform::SystemError error;
    bool with_hint;
};

class TidyLeavingAnEarlierHold : public InScratchFolder,
                                 public testing::WithParamInterface<EarlierHold> {};

TEST_P(TidyLeavingAnEarlierHold, CommitsAndNamesIt) {
    const EarlierHold& earlier = GetParam();
    const std::string root = std::string("pic/") + HOLDING_FOLDER;
    const std::string hold = root + "/20260101-000000-1";
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_file(hold + "/gone.flv.jpg", "thumbnail");
    disk.answer_next(earlier.open_fails ? SEAM_CALL(open_directory_in) : SEAM_CALL(list_names),
                     hold, Answer::failure(earlier.error));
    std::string err;
    if (earlier.with_hint && platform::folders_share_by_mode) {
        err += format_message(MSG_HOLD_NOT_SHARED, hold, hold);
    }
    err += format_message(MSG_HOLD_NOT_DELETED, hold);
    if (earlier.open_fails) {
        err += "20260101-000000-1: " + platform::error_text(earlier.error) + "\n";
    }
    const RunLock lock(disk, RunLock::Use::change);
    flush_console();
    testing::internal::CaptureStderr();
    const bool committed = commit_tidy(disk, lock);
    flush_console();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    EXPECT_TRUE(committed);
    EXPECT_EQ(disk.bytes_of(LIST), NEW_LIST);
    EXPECT_EQ(disk.bytes_of(BACKUP), OLD_LIST);
    EXPECT_EQ(disk.names_in(hold), std::vector<std::string>{"gone.flv.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, TidyLeavingAnEarlierHold,
    testing::Values(
        EarlierHold{"hold this user may not open", true, REFUSED, true},
        EarlierHold{"hold that fails to open", true, system_error(Condition::io_error), false},
        EarlierHold{"hold whose listing fails", false, system_error(Condition::io_error), false}),
    [](const testing::TestParamInfo<EarlierHold>& info) { return case_name(info.param.what); });

}  // namespace
