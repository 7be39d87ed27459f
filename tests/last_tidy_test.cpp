// SPDX-License-Identifier: MIT
// The last tidy's hold through an undo and through the tidies after it, on
// files kept in memory: what comes back into pic, what stays held, what the
// last-tidy file says afterwards, and when a run fails. The run's lock is the
// disk's, in a scratch folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "collection.h"
#include "commit/commit.h"
#include "commit/lock.h"
#include "commit/replacement.h"
#include "commit/undo.h"
#include "list_reader.h"
#include "memory_file_system.h"
#include "messages.h"
#include "scratch_folder.h"
#include "test_platform.h"

void PrintTo(const LastTidy& last, std::ostream* os) {
    *os << "held " << last.held << ", " << last.thumbnails << " thumbnails, undo "
        << static_cast<int>(last.undo) << ", missing " << last.missing << ", back " << last.back
        << ", returning";
    for (const std::string& name : last.returning) {
        *os << " " << name;
    }
    *os << ", released";
    for (const std::string& name : last.released) {
        *os << " " << name;
    }
}

namespace {

using Call = MemoryFileSystem::Call;
using Answer = MemoryFileSystem::Answer;
using table_cases::PrintTo;

const std::string LIST = LIST_FILE_NAME;
const std::string BACKUP = LIST + ".bak";
const std::string ROOT = "pic/.qxtidy-removed";
const std::string LAST_TIDY = ROOT + "/last-tidy.txt";
// The last tidy's hold, and one whose name sorts after it.
const std::string HOLD = "20270103-120000-1";
const std::string LATER_NAMED = "99991231-235959-9";
const std::string EARLIER_VERSION_HOLD = "20261221-000000-7";

const std::string A = entry_line("a.flv");
const std::string B = entry_line("b.flv");
const std::string C = entry_line("c.flv");
const std::string D = entry_line("d.flv");

// Every file in the holds, as "<hold>/<name>", sorted.
std::vector<std::string> held_files(const MemoryFileSystem& disk) {
    std::vector<std::string> files;
    for (const std::string& hold : disk.names_in(ROOT)) {
        for (const std::string& name : disk.names_in(ROOT + "/" + hold)) {
            files.push_back(hold + "/" + name);
        }
    }
    return files;
}

std::vector<std::string> thumbnails_in_pic(const MemoryFileSystem& disk) {
    std::vector<std::string> names = disk.names_in("pic");
    std::erase(names, ".qxtidy-removed");
    return names;
}

// Where the run ends: false for a failure, and what it said on stderr.
struct Ended {
    bool succeeded = true;
    std::string err;
};

template <typename Run>
Ended run_capturing(Run run) {
    Ended ended;
    flush_console();
    testing::internal::CaptureStderr();
    try {
        run();
    } catch (const RunFailed&) {
        ended.succeeded = false;
    }
    flush_console();
    ended.err = testing::internal::GetCapturedStderr();
    return ended;
}

void add_held(MemoryFileSystem& disk, const std::vector<std::string>& held) {
    for (const std::string& file : held) {
        disk.add_file(ROOT + "/" + file, "thumbnail");
    }
}

// --- --undo after a tidy that removed b.flv and d.flv.

struct UndoCase {
    const char* what;
    // What the last-tidy file says; nothing for none.
    std::optional<LastTidy> last{};
    // "<hold>/<name>" each; a hold named with "/" alone is an empty folder.
    std::vector<std::string> held{};
    std::vector<std::string> in_pic_too{};
    // A held file whose first move the system refuses.
    std::optional<std::string> refused{};
    bool succeeds = true;
    std::vector<std::string> pic_after{};
    std::vector<std::string> held_after{};
    std::optional<LastTidy> last_after{};
    // How many thumbnails the failure says are not back.
    std::int32_t not_back = 0;
    // A second undo finishes what the first could not (else it changes
    // nothing, and ends as the first did).
    bool second_undo_finishes = false;
};

LastTidy tidied(std::int32_t thumbnails) {
    LastTidy last;
    last.held = HOLD;
    last.thumbnails = thumbnails;
    return last;
}

LastTidy undone(std::int32_t missing, std::int32_t back) {
    LastTidy last = tidied(2);
    last.undo = LastTidy::Undo::done;
    last.missing = missing;
    last.back = back;
    return last;
}

LastTidy with_released(LastTidy last, std::vector<std::string> released) {
    last.released = std::move(released);
    return last;
}

class UndoOfTheLastTidy : public InScratchFolder, public testing::WithParamInterface<UndoCase> {
  protected:
    void SetUp() override {
        const UndoCase& test_case = GetParam();
        disk_.add_file(LIST, A + C);
        disk_.add_file(BACKUP, A + B + C + D);
        disk_.add_file("pic/a.flv.jpg", "thumbnail");
        disk_.add_file("pic/c.flv.jpg", "thumbnail");
        for (const std::string& name : test_case.in_pic_too) {
            disk_.add_file("pic/" + name, "made again");
        }
        disk_.add_folder(ROOT);
        for (const std::string& file : test_case.held) {
            if (file.ends_with("/")) {
                disk_.add_folder(ROOT + "/" + file.substr(0, file.size() - 1));
            } else {
                add_held(disk_, {file});
            }
        }
        if (test_case.last) {
            write_last_tidy(disk_, *disk_.open_directory("pic"), *test_case.last);
        }
        if (test_case.refused) {
            disk_.answer_next(SEAM_CALL(move_file), ROOT + "/" + *test_case.refused,
                              Answer::failure(system_error(Condition::io_error)));
        }
    }

    Ended undo() {
        return run_capturing([&] { undo_last_tidy(disk_, RunOptions{}); });
    }

    MemoryFileSystem disk_;
};

TEST_P(UndoOfTheLastTidy, BringsBackTheHoldTheLastTidyFileNamesAndFailsWhileOneIsNotBack) {
    const UndoCase& test_case = GetParam();
    const Ended ended = undo();
    EXPECT_EQ(ended.succeeded, test_case.succeeds) << ended.err;
    EXPECT_EQ(disk_.bytes_of(LIST), A + B + C + D);
    EXPECT_EQ(disk_.bytes_of(BACKUP), A + C);
    EXPECT_EQ(thumbnails_in_pic(disk_), test_case.pic_after);
    EXPECT_EQ(held_files(disk_), test_case.held_after);
    EXPECT_EQ(disk_.has_file(LAST_TIDY), test_case.last_after.has_value());
    if (test_case.last_after) {
        EXPECT_EQ(read_last_tidy(disk_), *test_case.last_after);
    }
    // Nothing is left for a run to finish once everything is back.
    EXPECT_EQ(disk_.has_folder(ROOT), test_case.last_after.has_value());
    const std::string said_not_back = format_message(MSG_THUMBNAILS_NOT_BACK, test_case.not_back) +
                                      format_message(MSG_HOLD_FOLDER_AT, ROOT + "/" + HOLD);
    EXPECT_EQ(ended.err.ends_with(said_not_back), test_case.not_back > 0) << ended.err;
    EXPECT_FALSE(disk_.has_file(TIDY_RECORD_NAME));
    EXPECT_EQ(disk_.open_files(), 0U);

    const std::vector<std::string> pic_before = thumbnails_in_pic(disk_);
    const std::vector<std::string> held_before = held_files(disk_);
    const std::optional<std::string> last_before = disk_.bytes_of(LAST_TIDY);
    const Ended again = undo();
    EXPECT_EQ(disk_.bytes_of(LIST), A + B + C + D);
    EXPECT_EQ(disk_.bytes_of(BACKUP), A + C);
    if (test_case.second_undo_finishes) {
        EXPECT_TRUE(again.succeeded) << again.err;
        EXPECT_EQ(thumbnails_in_pic(disk_),
                  (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg", "d.flv.jpg"}));
        EXPECT_EQ(held_files(disk_), std::vector<std::string>());
        EXPECT_FALSE(disk_.has_folder(ROOT));
    } else {
        EXPECT_EQ(again.succeeded, test_case.succeeds) << again.err;
        EXPECT_EQ(thumbnails_in_pic(disk_), pic_before);
        EXPECT_EQ(held_files(disk_), held_before);
        EXPECT_EQ(disk_.bytes_of(LAST_TIDY), last_before);
    }
}

const std::vector<std::string> ALL_BACK{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg", "d.flv.jpg"};

INSTANTIATE_TEST_SUITE_P(
    Table, UndoOfTheLastTidy,
    testing::Values(
        UndoCase{.what = "every thumbnail comes back and the hold goes",
                 .last = tidied(2),
                 .held = {HOLD + "/b.flv.jpg", HOLD + "/d.flv.jpg"},
                 .pic_after = ALL_BACK},
        UndoCase{.what = "a hold the user deleted is named with its count",
                 .last = tidied(2),
                 .succeeds = false,
                 .pic_after = {"a.flv.jpg", "c.flv.jpg"},
                 .last_after = undone(2, 0),
                 .not_back = 2},
        UndoCase{.what = "a hold the user emptied is named with its count",
                 .last = tidied(2),
                 .held = {HOLD + "/"},
                 .succeeds = false,
                 .pic_after = {"a.flv.jpg", "c.flv.jpg"},
                 .last_after = undone(2, 0),
                 .not_back = 2},
        UndoCase{.what = "one thumbnail of two deleted by the user",
                 .last = tidied(2),
                 .held = {HOLD + "/b.flv.jpg"},
                 .succeeds = false,
                 .pic_after = {"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"},
                 .last_after = undone(1, 1),
                 .not_back = 1},
        // The name taken again is final: the held one stays, and so does
        // the failure.
        UndoCase{.what = "a name pic has again stays held",
                 .last = tidied(2),
                 .held = {HOLD + "/b.flv.jpg", HOLD + "/d.flv.jpg"},
                 .in_pic_too = {"d.flv.jpg"},
                 .succeeds = false,
                 .pic_after = ALL_BACK,
                 .held_after = {HOLD + "/d.flv.jpg"},
                 .last_after = undone(0, 1),
                 .not_back = 1},
        UndoCase{.what = "a move the system refused is finished by the next undo",
                 .last = tidied(2),
                 .held = {HOLD + "/b.flv.jpg", HOLD + "/d.flv.jpg"},
                 .refused = HOLD + "/b.flv.jpg",
                 .succeeds = false,
                 .pic_after = {"a.flv.jpg", "c.flv.jpg", "d.flv.jpg"},
                 .held_after = {HOLD + "/b.flv.jpg"},
                 .last_after =
                     [] {
                         LastTidy last = tidied(2);
                         last.undo = LastTidy::Undo::bringing_back;
                         last.back = 1;
                         return last;
                     }(),
                 .not_back = 1,
                 .second_undo_finishes = true},
        UndoCase{.what = "an undo killed while it brought thumbnails back is finished",
                 .last =
                     [] {
                         LastTidy last = tidied(2);
                         last.undo = LastTidy::Undo::bringing_back;
                         return last;
                     }(),
                 .held = {HOLD + "/d.flv.jpg"},
                 .in_pic_too = {"b.flv.jpg"},
                 .pic_after = ALL_BACK},
        // The hold named last by its name is not the last tidy's: its
        // thumbnail is of no entry of the list, and stays held.
        UndoCase{.what = "the hold the file names not the highest named",
                 .last = tidied(2),
                 .held = {HOLD + "/b.flv.jpg", HOLD + "/d.flv.jpg", LATER_NAMED + "/x.flv.jpg"},
                 .pic_after = ALL_BACK,
                 .held_after = {LATER_NAMED + "/x.flv.jpg"},
                 .last_after = with_released(undone(0, 2), {LATER_NAMED})},
        UndoCase{.what = "a hold of an earlier version gives back listed entries only",
                 .held = {EARLIER_VERSION_HOLD + "/b.flv.jpg", EARLIER_VERSION_HOLD + "/d.flv.jpg",
                          EARLIER_VERSION_HOLD + "/z.flv.jpg"},
                 .pic_after = ALL_BACK,
                 .held_after = {EARLIER_VERSION_HOLD + "/z.flv.jpg"},
                 .last_after = with_released(LastTidy{}, {EARLIER_VERSION_HOLD})}),
    [](const testing::TestParamInfo<UndoCase>& info) { return case_name(info.param.what); });

// --- A tidy's commit, which takes over the last-tidy file: the list
// a + b + c, less its second line.

// A tidy's replacement of the list; what it did to the tidy before, and
// whether it succeeded.
struct Tidied {
    Ended ended;
    EarlierTidyDeleted earlier;
};

Tidied commit_tidy(MemoryFileSystem& disk) {
    Tidied tidied;
    tidied.ended = run_capturing([&] {
        const RunLock lock(disk, RunLock::Use::change);
        ListReader reader{disk};
        count_list_lines(reader);
        const platform::Directory pic = std::move(*disk.open_directory("pic"));
        ListReplacement replacement(
            disk, lock, RunOptions{}, check_list_before_changes(disk, reader.identity, false),
            reader.identity, reader.content, "tmp_line.run-1.txt", true, &pic, std::nullopt);
        ByteReader lines("2\n");
        replacement.rewrite(lines);
        tidied.earlier = replacement.earlier_tidy();
    });
    return tidied;
}

struct CleanUpCase {
    const char* what;
    std::optional<LastTidy> last{};
    std::vector<std::string> held{};
    // A call about the last tidy's hold that fails once.
    std::optional<Call> failing{};
    bool earlier_deleted = false;
    std::int32_t earlier_thumbnails = 0;
    std::string err{};
    std::vector<std::string> pic_after{};
    std::vector<std::string> held_after{};
    std::vector<std::string> returning_after{};
    std::vector<std::string> released_after{};
    // What the hold left after a tidy after it.
    std::vector<std::string> held_after_next{};
};

LastTidy coming_back() {
    LastTidy last = tidied(2);
    last.undo = LastTidy::Undo::bringing_back;
    last.back = 1;
    return last;
}

class CleanUpAtCommit : public InScratchFolder, public testing::WithParamInterface<CleanUpCase> {};

TEST_P(CleanUpAtCommit, DeletesOnlyReleasedHoldsAndSaysWhatItCouldNot) {
    const CleanUpCase& test_case = GetParam();
    MemoryFileSystem disk;
    disk.add_file(LIST, A + B + C);
    disk.add_folder(ROOT);
    add_held(disk, test_case.held);
    if (test_case.last) {
        write_last_tidy(disk, *disk.open_directory("pic"), *test_case.last);
    }
    if (test_case.failing) {
        disk.answer_next(*test_case.failing, ROOT + "/" + HOLD,
                         Answer::failure(system_error(Condition::io_error)));
    }
    const Tidied tidied = commit_tidy(disk);
    EXPECT_TRUE(tidied.ended.succeeded) << tidied.ended.err;
    EXPECT_EQ(tidied.ended.err, test_case.err);
    EXPECT_EQ(disk.bytes_of(LIST), A + C);
    EXPECT_EQ(tidied.earlier.deleted, test_case.earlier_deleted);
    EXPECT_EQ(tidied.earlier.thumbnails, test_case.earlier_thumbnails);
    EXPECT_EQ(thumbnails_in_pic(disk), test_case.pic_after);
    EXPECT_EQ(held_files(disk), test_case.held_after);
    const LastTidy last = read_last_tidy(disk);
    EXPECT_NE(last.held, HOLD);
    EXPECT_TRUE(disk.has_folder(ROOT + "/" + last.held)) << last.held;
    EXPECT_EQ(last.undo, LastTidy::Undo::none);
    EXPECT_EQ(last.returning, test_case.returning_after);
    EXPECT_EQ(last.released, test_case.released_after);

    // The tidy after it deletes what this one released, and the hold of
    // this one.
    const Tidied next = commit_tidy(disk);
    EXPECT_TRUE(next.ended.succeeded) << next.ended.err;
    EXPECT_EQ(held_files(disk), test_case.held_after_next);
    EXPECT_FALSE(disk.has_folder(ROOT + "/" + last.held));
    EXPECT_EQ(read_last_tidy(disk).released, std::vector<std::string>());
    EXPECT_EQ(disk.open_files(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CleanUpAtCommit,
    testing::Values(
        CleanUpCase{.what = "the previous hold is deleted and said",
                    .last = tidied(2),
                    .held = {HOLD + "/b.flv.jpg", HOLD + "/d.flv.jpg"},
                    .earlier_deleted = true,
                    .earlier_thumbnails = 2},
        // Its tidy was undone already: nothing more to lose.
        CleanUpCase{.what = "an undone hold is deleted without a word",
                    .last = undone(0, 1),
                    .held = {HOLD + "/d.flv.jpg"}},
        CleanUpCase{.what = "a hold whose listing fails is named and stays released",
                    .last = tidied(1),
                    .held = {HOLD + "/b.flv.jpg"},
                    .failing = SEAM_CALL(list_names),
                    .earlier_deleted = true,
                    .err = format_message(MSG_HOLD_NOT_DELETED, ROOT + "/" + HOLD),
                    .held_after = {HOLD + "/b.flv.jpg"},
                    .released_after = {HOLD}},
        CleanUpCase{.what = "a hold that cannot be opened is named and stays released",
                    .last = tidied(1),
                    .held = {HOLD + "/b.flv.jpg"},
                    .failing = SEAM_CALL(open_directory_in),
                    .earlier_deleted = true,
                    .err = format_message(MSG_HOLD_NOT_DELETED, ROOT + "/" + HOLD) +
                           reason_line(HOLD, Condition::io_error),
                    .held_after = {HOLD + "/b.flv.jpg"},
                    .released_after = {HOLD}},
        // Its thumbnail is deleted, and said so; the folder is left.
        CleanUpCase{.what = "a hold whose folder cannot be removed is named and stays released",
                    .last = tidied(1),
                    .held = {HOLD + "/b.flv.jpg"},
                    .failing = SEAM_CALL(remove_directory_in),
                    .earlier_deleted = true,
                    .earlier_thumbnails = 1,
                    .err = format_message(MSG_HOLD_NOT_DELETED, ROOT + "/" + HOLD) +
                           reason_line(HOLD, Condition::io_error),
                    .released_after = {HOLD}},
        // Its bring-back is tried again by every run, until it is finished.
        CleanUpCase{.what = "a hold still coming back is never deleted",
                    .last = coming_back(),
                    .held = {HOLD + "/d.flv.jpg"},
                    .held_after = {HOLD + "/d.flv.jpg"},
                    .returning_after = {HOLD},
                    .held_after_next = {HOLD + "/d.flv.jpg"}},
        CleanUpCase{
            .what = "a hold nothing names gives back listed thumbnails and goes later",
            .held = {EARLIER_VERSION_HOLD + "/a.flv.jpg", EARLIER_VERSION_HOLD + "/b.flv.jpg"},
            .pic_after = {"a.flv.jpg"},
            .held_after = {EARLIER_VERSION_HOLD + "/b.flv.jpg"},
            .released_after = {EARLIER_VERSION_HOLD}}),
    [](const testing::TestParamInfo<CleanUpCase>& info) { return case_name(info.param.what); });

// Every computer sharing the collection reads the file another wrote: its
// lines stay as the first version wrote them, and what is written is read
// back whole.
TEST(LastTidyFile, IsWrittenLineForLineAndReadBackWhole) {
    MemoryFileSystem disk;
    disk.add_folder(ROOT);
    const LastTidy last{.held = HOLD,
                        .thumbnails = 3,
                        .undo = LastTidy::Undo::bringing_back,
                        .missing = 1,
                        .back = 1,
                        .returning = {EARLIER_VERSION_HOLD},
                        .released = {"20261220-000000-1", "20261219-000000-2"}};
    write_last_tidy(disk, *disk.open_directory("pic"), last);
    EXPECT_EQ(disk.bytes_of(LAST_TIDY),
              "qxtidy last tidy 1\nheld " + HOLD +
                  "\nthumbnails 3\nundo bringing-back\nmissing 1\nback 1\nreturning " +
                  EARLIER_VERSION_HOLD +
                  "\nreleased 20261220-000000-1\nreleased 20261219-000000-2\nend\n");
    EXPECT_EQ(read_last_tidy(disk), last);
}

// A field that cannot be taken as it is written: a count out of range is
// none, a released name that is no hold's is passed over, and a last hold
// whose name is no hold's makes the file name nothing at all.
TEST(LastTidyFile, TakesNoFieldThatCouldLeadAnywhereElse) {
    MemoryFileSystem disk;
    disk.add_folder(ROOT);
    disk.add_file(LAST_TIDY, "qxtidy last tidy 1\nheld " + HOLD +
                                 "\nthumbnails -4\nundo done\nback 99999999999\n"
                                 "released ../../movie\nreleased " +
                                 EARLIER_VERSION_HOLD + "\nend\n");
    EXPECT_EQ(
        read_last_tidy(disk),
        (LastTidy{.held = HOLD, .undo = LastTidy::Undo::done, .released = {EARLIER_VERSION_HOLD}}));
    disk.add_file(LAST_TIDY, "qxtidy last tidy 1\nheld ../pic\nthumbnails 2\nend\n");
    EXPECT_EQ(read_last_tidy(disk), LastTidy{});
}

}  // namespace
