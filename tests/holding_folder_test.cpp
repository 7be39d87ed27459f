// SPDX-License-Identifier: MIT
// Thumbnails held by a tidy brought back into pic, on folders kept in
// memory: each goes back unless pic has its name again or the system
// refuses, and what stays is said and kept with the folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collection.h"
#include "commit/commit.h"
#include "memory_file_system.h"
#include "messages.h"
#include "test_platform.h"

namespace {

using Call = MemoryFileSystem::Call;
using Answer = MemoryFileSystem::Answer;

// The folder of the hold named "tidy", the name the test hands to bring_back. The two must agree,
// or the files laid out here would not be those the call looks for.
const std::string HELD = "pic/.qxtidy-removed/tidy";

// One row of the table: what lies in the two folders, at most a few failures to inject, then what
// must come out. Everything but the name has a default of nothing or zero, so a row states only
// what differs. The rows use designated initializers, which must follow the order of declaration
// here.
struct BringBackCase {
    const char* what;
    std::vector<std::string> held{};
    std::vector<std::string> in_pic{};
    // An answer given to the first held name's move, or to the opening of
    // the holding folder.
    std::optional<Answer::Kind> move_answer{};
    std::optional<Answer::Kind> open_answer{};
    // The holding folder's listing fails after this many names.
    std::optional<std::size_t> listing_fails_after{};
    // Thumbnails expected to return to pic, and those expected to stay. Both are zero where the
    // folder could not be read, since nothing was tried then.
    std::int32_t back = 0;
    std::int32_t kept = 0;
    // Set where the holding folder could not be opened or listed to its end. The held files must
    // then all still be there.
    bool unreadable = false;
    // The held name said to stay, and why, where a move failed.
    std::optional<std::string> stays{};
    // Only looked at when a name stays. A name that pic has again has no system error to explain
    // it, so its row leaves this false.
    bool with_reason = false;
    std::vector<std::string> pic_after{};
    std::vector<std::string> held_after{};
};

using table_cases::PrintTo;

class BringBack : public testing::TestWithParam<BringBackCase> {};

// Lays out the two folders, arms the failures of the row, runs bring_back once, then compares its
// output, its counts and both folders.
TEST_P(BringBack, PutsBackWhatPicCanTake) {
    const BringBackCase& test_case = GetParam();
    const platform::SystemError error = system_error(Condition::io_error);
    MemoryFileSystem disk;
    // The parent of the holds is made for every row, the hold itself only when something is held.
    // The row without held files thus meets a missing hold under a parent that exists.
    disk.add_folder("pic/.qxtidy-removed");
    if (!test_case.held.empty()) {
        disk.add_folder(HELD);
    }
    for (const std::string& name : test_case.held) {
        disk.add_file(HELD + "/" + name);
    }
    for (const std::string& name : test_case.in_pic) {
        disk.add_file("pic/" + name);
    }
    // A row that sets this must hold at least one file, as the failure is tied to the first held
    // name. The other names move normally.
    if (test_case.move_answer) {
        disk.answer_next(SEAM_CALL(move_file), HELD + "/" + test_case.held.front(),
                         {*test_case.move_answer, error});
    }
    if (test_case.open_answer) {
        disk.answer_next(SEAM_CALL(open_directory_in), HELD, {*test_case.open_answer, error});
    }
    if (test_case.listing_fails_after) {
        disk.fail_listing_after(HELD, *test_case.listing_fails_after, error);
    }
    // Stays empty for a row without a kept name, so a folder that cannot be read must be reported
    // through the result alone, with nothing on standard error.
    std::string err;
    if (test_case.stays) {
        err = format_message(MSG_THUMBNAIL_STAYS_HELD, HELD + "/" + *test_case.stays);
        // With a reason, a second line follows the message: the bare file name, a colon and the
        // system's text for the error.
        if (test_case.with_reason) {
            err += *test_case.stays + ": " + platform::error_text(error) + "\n";
        }
    }

    const platform::Result<platform::Directory> pic = disk.open_directory("pic");
    ASSERT_TRUE(pic);
    // Flushed before the capture so that earlier output is not counted as this call's, and again
    // after the call so that nothing it wrote is still buffered when the text is read.
    flush_console();
    testing::internal::CaptureStderr();
    ThumbnailMoves moves(disk);
    const BroughtBack result = bring_back(disk, moves, *pic, "tidy");
    flush_console();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    EXPECT_EQ(result.back, test_case.back);
    EXPECT_EQ(result.kept, test_case.kept);
    EXPECT_EQ(result.unreadable, test_case.unreadable);
    // The parent of the holds lies inside pic and is listed with the thumbnails. It is taken out
    // so that rows name thumbnails only.
    std::vector<std::string> pic_after = disk.names_in("pic");
    std::erase(pic_after, ".qxtidy-removed");
    EXPECT_EQ(pic_after, test_case.pic_after);
    EXPECT_EQ(disk.names_in(HELD), test_case.held_after);
    // The folder goes once everything in it went back, and only then.
    EXPECT_EQ(disk.has_folder(HELD), !test_case.held.empty() && !result.complete());
}

// In the second row a.jpg is in both folders: b.jpg moves, a.jpg stays, so back is 1, kept is 1
// and the hold must still exist. In the last row the listing gives one name and then fails, and
// even that one must not move.
INSTANTIATE_TEST_SUITE_P(
    Table, BringBack,
    testing::Values(BringBackCase{.what = "every thumbnail goes back",
                                  .held = {"a.jpg", "b.jpg"},
                                  .back = 2,
                                  .pic_after = {"a.jpg", "b.jpg"}},
                    BringBackCase{.what = "a name pic has again stays held",
                                  .held = {"a.jpg", "b.jpg"},
                                  .in_pic = {"a.jpg"},
                                  .back = 1,
                                  .kept = 1,
                                  .stays = "a.jpg",
                                  .pic_after = {"a.jpg", "b.jpg"},
                                  .held_after = {"a.jpg"}},
                    BringBackCase{.what = "a failing move stays held, with the reason",
                                  .held = {"a.jpg"},
                                  .move_answer = Answer::Kind::failure,
                                  .kept = 1,
                                  .stays = "a.jpg",
                                  .with_reason = true,
                                  .held_after = {"a.jpg"}},
                    // The share lost the reply: the file is back in pic, and counted so.
                    BringBackCase{.what = "a move reported failed that happened",
                                  .held = {"a.jpg"},
                                  .move_answer = Answer::Kind::failure_after_doing_it,
                                  .back = 1,
                                  .pic_after = {"a.jpg"}},
                    BringBackCase{.what = "a holding folder that cannot be opened is unreadable",
                                  .held = {"a.jpg"},
                                  .open_answer = Answer::Kind::failure,
                                  .unreadable = true,
                                  .held_after = {"a.jpg"}},
                    BringBackCase{.what = "no holding folder holds nothing"},
                    BringBackCase{.what = "a listing failing part way moves nothing",
                                  .held = {"a.jpg", "b.jpg"},
                                  .listing_fails_after = 1,
                                  .unreadable = true,
                                  .held_after = {"a.jpg", "b.jpg"}}),
    [](const testing::TestParamInfo<BringBackCase>& info) { return case_name(info.param.what); });

}  // namespace
