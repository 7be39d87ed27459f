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
#include "files.h"
#include "last_tidy.h"
#include "list_backup.h"
#include "list_reader.h"
#include "list_rewriter.h"
#include "list_undo.h"
#include "memory_file_system.h"
#include "messages.h"
#include "run_lock.h"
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

// The run's lock is taken in a folder of its own on the disk, which the
// test leaves again; everything else is in memory.
class InScratchFolder : public testing::Test {
  protected:
    InScratchFolder() : start_(*platform::working_directory()) {
        EXPECT_TRUE(platform::change_directory(collection_.dir().string()).ok());
    }
    ~InScratchFolder() override { EXPECT_TRUE(platform::change_directory(start_).ok()); }

  private:
    Collection collection_;
    std::string start_;
};

std::size_t position(const std::vector<std::string>& changes, const std::string& change) {
    return static_cast<std::size_t>(std::find(changes.begin(), changes.end(), change) -
                                    changes.begin());
}

// A tidy's replacement of the list, with pic, leaving out line 2; false when
// the run failed.
bool commit_tidy(MemoryFileSystem& disk, const RunLock& lock) {
    try {
        ListReader reader{disk};
        count_list_lines(reader);
        const platform::Directory pic = std::move(*disk.open_directory("pic"));
        ListReplacement replacement(disk, lock,
                                    check_list_before_changes(disk, reader.identity, false),
                                    reader.identity, true, &pic);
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
    disk.answer_next(Call::link, scratch.backup, Answer::no_hard_links());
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
    undo_last_tidy(disk, false);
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
    testing::Values(FailedStep{"record not created", Call::create_file, TIDY_RECORD_NAME, NO_SPACE,
                               false, OLD_LIST, std::nullopt, false},
                    // Left empty for the next run, which removes it as a record cut short.
                    FailedStep{"record made though answered failed", Call::create_file,
                               TIDY_RECORD_NAME,
                               Answer::failure_after_doing_it(system_error(Condition::io_error)),
                               false, OLD_LIST, std::nullopt, true},
                    FailedStep{"record not written", Call::write, TIDY_RECORD_NAME, NO_SPACE, false,
                               OLD_LIST, std::nullopt, false},
                    FailedStep{"record not synced", Call::sync_file, TIDY_RECORD_NAME, IO_ERROR,
                               false, OLD_LIST, std::nullopt, false},
                    FailedStep{"record's name not synced", Call::sync, ".", IO_ERROR, false,
                               OLD_LIST, std::nullopt, false},
                    FailedStep{"backup scratch not linked", Call::link, "backup", IO_ERROR, false,
                               OLD_LIST, std::nullopt, false},
                    FailedStep{"new list not written", Call::write, "new list", NO_SPACE, false,
                               OLD_LIST, std::nullopt, false},
                    FailedStep{"new list not synced", Call::sync_file, "new list", IO_ERROR, false,
                               OLD_LIST, std::nullopt, false},
                    FailedStep{"rename refused", Call::replace, LIST, IO_ERROR, false, OLD_LIST,
                               std::nullopt, false},
                    FailedStep{"rename reported failed that happened", Call::replace, LIST,
                               Answer::failure_after_doing_it(system_error(Condition::io_error)),
                               true, NEW_LIST, OLD_LIST, false},
                    // The list's name gone, the rename not made: both lists stay under
                    // the run's names, and the record, for the next run.
                    FailedStep{"replace stopped between its two steps", Call::replace, LIST,
                               Answer::first_step_only(system_error(Condition::stale)), false,
                               std::nullopt, std::nullopt, true, NEW_LIST, OLD_LIST},
                    // Done, but not yet sure to stay: a failure, with the new list in
                    // place and the old one the backup.
                    FailedStep{"folder not synced after the rename", Call::replace, LIST,
                               Answer::not_durable(system_error(Condition::io_error)), false,
                               NEW_LIST, OLD_LIST, false},
                    FailedStep{"backup not renamed", Call::replace, BACKUP, IO_ERROR, false,
                               NEW_LIST, std::nullopt, true, std::nullopt, OLD_LIST},
                    FailedStep{"record busy when removed", Call::remove_file, TIDY_RECORD_NAME,
                               Answer::failure(system_error(Condition::busy)), true, NEW_LIST,
                               OLD_LIST, true}),
    [](const testing::TestParamInfo<FailedStep>& info) { return case_name(info.param.what); });

// --- The next run's recovery of what a record names.

struct LeftState {
    const char* what;
    // What became of the list after the record was written: "old" (left
    // as it was), "new" (renamed over), "none" (the first step of a
    // two-step replace; "renumbered" where the new list has another number
    // since, "other lines" where it is no longer the new list), or "other"
    // (another program's list).
    std::string list_holds;
    bool with_held_thumbnail;
    bool recovered;
    std::optional<std::string> list;
    std::optional<std::string> backup;
    bool scratch_kept;
    // Where the held thumbnail is found afterwards.
    std::string thumbnail_at;
};

const std::string NEW_NAME = "tmp_list.gone-7.txt";
const std::string BACKUP_NAME = "tmp_backup.gone-7.txt";
const std::string HELD = "pic/.qxtidy-removed/20261221-000000-7";
const std::string OTHER_LIST = "d.flv\n";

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
    const TidyRecord record{
        state.with_held_thumbnail ? ReplacementKind::tidy : ReplacementKind::undo,
        LIST,
        identity_at(disk, LIST),
        identity_at(disk, NEW_NAME),
        NEW_NAME,
        BACKUP_NAME,
        state.with_held_thumbnail ? HELD.substr(HELD.rfind('/') + 1) : ""};
    write_tidy_record(disk, record);
    if (state.list_holds == "new") {
        ASSERT_TRUE(disk.replace_file(NEW_NAME.c_str(), LIST.c_str()).ok());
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

using Recovery = testing::TestWithParam<LeftState>;

TEST_P(Recovery, CompletesRollsBackOrKeepsEverything) {
    const LeftState& state = GetParam();
    MemoryFileSystem disk;
    leave_state(disk, state);
    bool recovered = false;
    try {
        recovered = recover_interrupted_run(disk, false);
    } catch (const RunFailed&) {
        recovered = false;
    }
    EXPECT_EQ(recovered, state.recovered);
    EXPECT_EQ(disk.bytes_of(LIST), state.list);
    EXPECT_EQ(disk.bytes_of(BACKUP), state.backup);
    EXPECT_EQ(disk.has_file(NEW_NAME) && disk.has_file(BACKUP_NAME), state.scratch_kept);
    EXPECT_EQ(disk.has_file(TIDY_RECORD_NAME), !state.recovered);
    if (!state.thumbnail_at.empty()) {
        EXPECT_TRUE(disk.has_file(state.thumbnail_at)) << state.thumbnail_at;
    }
    EXPECT_EQ(disk.open_files(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    testing::Values(
        LeftState{"new list in place completed", "new", false, true, NEW_LIST, OLD_LIST, false, ""},
        LeftState{"old list in place rolled back", "old", false, true, OLD_LIST, std::nullopt,
                  false, ""},
        LeftState{"old list in place thumbnail put back", "old", true, true, OLD_LIST, std::nullopt,
                  false, "pic/b.flv.jpg"},
        LeftState{"new list in place thumbnail stays held", "new", true, true, NEW_LIST, OLD_LIST,
                  false, HELD + "/b.flv.jpg"},
        LeftState{"two step replace stopped completed", "none", false, true, NEW_LIST, OLD_LIST,
                  false, ""},
        // A tidy's new list, known as one by its holding folder, holds the
        // old list's lines less some.
        LeftState{"two step replace stopped renumbered completed by its lines", "none, renumbered",
                  true, true, NEW_LIST, OLD_LIST, false, HELD + "/b.flv.jpg"},
        LeftState{"two step replace stopped other lines everything kept", "none, other lines",
                  false, false, std::nullopt, std::nullopt, true, ""},
        LeftState{"another list in place everything kept", "other", true, false, OTHER_LIST,
                  std::nullopt, true, HELD + "/b.flv.jpg"}),
    [](const testing::TestParamInfo<LeftState>& info) { return case_name(info.param.what); });

TEST(RecoveryOfARecord, CutShortIsRemovedAndNamesNothing) {
    MemoryFileSystem disk;
    disk.add_file(LIST, OLD_LIST);
    disk.add_file(TIDY_RECORD_NAME, "qxtidy record 1\nlist qx_flv");
    EXPECT_TRUE(recover_interrupted_run(disk, false));
    EXPECT_FALSE(disk.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk.bytes_of(LIST), OLD_LIST);
}

}  // namespace
