// SPDX-License-Identifier: MIT
// Runs the built tool in temporary collections and compares every byte it
// prints and leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "collection.h"
#include "expected_output.h"
#include "file_system.h"
#include "files.h"
#include "messages.h"
#include "test_platform.h"

namespace {

std::string out(const Message& message) {
    return format_message(message);
}
std::string out(const Message& message, std::int32_t number) {
    return format_message(message, number);
}
std::string out(const Message& message, std::string_view name) {
    return format_message(message, name);
}

std::string failure(const Message& first, const Message& second) {
    return out(first) + out(second);
}

LaunchOptions merged_output() {
    LaunchOptions options;
    options.merge_output = true;
    return options;
}

LaunchOptions file_size_limit(long long bytes) {
    LaunchOptions options;
    options.file_size_limit = bytes;
    return options;
}

const std::vector<std::string> COLLECTION_FILES{"movie", "pic", "qx_flv_list.dat"};
// After a tidy, the list it replaced stays as the backup.
const std::vector<std::string> TIDIED_FILES{"movie", "pic", "qx_flv_list.dat",
                                            "qx_flv_list.dat.bak"};

// Lists `names` (UTF-8) as CP932 lines; the videos of those not in `missing`
// are put in movie, and every name gets a thumbnail.
std::string make_collection(const Collection& collection, const std::vector<std::string>& names,
                            const std::vector<std::string>& missing,
                            std::string_view line_end = "\r\n") {
    std::string list;
    for (const std::string& name : names) {
        list += entry_line(to_cp932(name), line_end);
        collection.add_thumbnail(name);
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
            collection.add_video(name);
        }
    }
    collection.write_list(list);
    return list;
}

class EndToEnd : public testing::Test {
  protected:
    std::string make(const std::vector<std::string>& names, const std::vector<std::string>& missing,
                     std::string_view line_end = "\r\n") {
        return make_collection(collection_, names, missing, line_end);
    }

    Collection collection_;
};

TEST_F(EndToEnd, TypicalRunRemovesTheMissingEntryAndItsThumbnail) {
    const std::string list = make({"夏祭り.flv", "花火大会.flv", "clip.flv"}, {"花火大会.flv"});
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 3) + read_report(to_cp932("夏祭り.flv")) +
                              missing_report(to_cp932("花火大会.flv")) + read_report("clip.flv") +
                              rewrite_report({2}));
    EXPECT_EQ(collection_.list(),
              entry_line(to_cp932("夏祭り.flv")) + entry_line(to_cp932("clip.flv")));
    EXPECT_EQ(collection_.thumbnails(),
              (std::vector<std::string>{"clip.flv.jpg", "夏祭り.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
}

// The identity checks between the passes take any date a file system keeps.
TEST_F(EndToEnd, ListDatedFarInTheFutureIsTidiedLikeAnyOther) {
    make({"a.flv", "gone.flv", "b.flv"}, {"gone.flv"});
    set_far_future_modification_time(collection_.path("qx_flv_list.dat"));
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + entry_line("b.flv"));
}

// Windows counts MAX_PATH (260) characters as the limit of an ordinary path;
// every path the run uses here is longer.
TEST(EndToEndLongPath, RunInACollectionWhosePathIsLongerThan260Characters) {
    std::filesystem::path nested;
    for (int depth = 1; depth <= 6; ++depth) {
        nested /= "a folder whose name is fifty characters long, no. " + std::to_string(depth);
    }
    const Collection collection(nested);
    ASSERT_GT(collection.dir().native().size(), 260u);
    collection.write_list(entry_line(to_cp932("夏祭り.flv")) +
                          entry_line(to_cp932("花火大会.flv")));
    for (const char* name : {"夏祭り.flv", "花火大会.flv"}) {
        collection.add_thumbnail(name);
    }
    collection.add_video("夏祭り.flv");
    RunResult result = collection.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 2) + read_report(to_cp932("夏祭り.flv")) +
                              missing_report(to_cp932("花火大会.flv")) + rewrite_report({2}));
    EXPECT_EQ(collection.list(), entry_line(to_cp932("夏祭り.flv")));
    EXPECT_EQ(collection.thumbnails(), std::vector<std::string>{"夏祭り.flv.jpg"});
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

TEST_F(EndToEnd, CompleteListIsLeftUntouched) {
    const std::string list = make({"a.flv", "b.flv"}, {});
    const std::uint64_t before = file_number(collection_.path("qx_flv_list.dat"));
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 2) + read_report("a.flv") + read_report("b.flv") +
                              out(MSG_LIST_NORMAL));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(file_number(collection_.path("qx_flv_list.dat")), before);
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES);
}

TEST_F(EndToEnd, EmptyListIsInOrder) {
    collection_.write_list("");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 0) + out(MSG_LIST_NORMAL));
    EXPECT_EQ(collection_.list(), "");
}

TEST_F(EndToEnd, LastLineWithoutLfIsReadAndCanBeRemoved) {
    collection_.write_list(entry_line("a.flv") + entry_line("b.flv", ""));
    collection_.add_video("a.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 1) + read_report("a.flv") + missing_report("b.flv") +
                              rewrite_report({2}, 0));
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
}

TEST_F(EndToEnd, CountIsTheNumberOfLfBytesNotOfEntries) {
    collection_.write_list("\n\n" + entry_line("a.flv", "\n") + "\n");
    collection_.add_video("a.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 4) + read_report("a.flv") + out(MSG_LIST_NORMAL));
}

TEST_F(EndToEnd, LinesWithoutANameAreKeptAndLineNumbersStayReal) {
    const std::string unreadable = "no title tag on this line\r\n";
    collection_.write_list(entry_line("a.flv") + unreadable + "\r\n" + entry_line("b.flv") +
                           entry_line("c.flv"));
    collection_.add_video("a.flv");
    collection_.add_video("c.flv");
    RunResult result = collection_.run(merged_output());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 5) + read_report("a.flv") +
                              out(MSG_LINE_UNREADABLE, 2) + missing_report("b.flv") +
                              read_report("c.flv") + rewrite_report({4}, 0));
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + unreadable + "\r\n" + entry_line("c.flv"));
}

// The scratch files an earlier version left under its fixed names are no
// files of this run: left as they are.
TEST_F(EndToEnd, StaleTemporaryFilesHaveNoInfluence) {
    const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"c.flv"});
    collection_.write_file("tmp_line.txt", "1\n2\n");
    collection_.write_file("tmp_list.txt", "stale list\n");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + entry_line("b.flv"));
    EXPECT_EQ(collection_.read_file("tmp_line.txt"), "1\n2\n");
    EXPECT_EQ(collection_.read_file("tmp_list.txt"), "stale list\n");
    std::vector<std::string> expected = TIDIED_FILES;
    expected.push_back("tmp_line.txt");
    expected.push_back("tmp_list.txt");
    EXPECT_EQ(collection_.top_level(), expected);
}

// One generation: a tidy replaces the backup an earlier one left; a run that
// changes nothing leaves it alone.
TEST_F(EndToEnd, BackupIsTheListOfTheLastTidy) {
    const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"b.flv", "c.flv"});
    collection_.write_file("qx_flv_list.dat.bak", "an earlier backup");
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    // Undoing the tidy is renaming the backup back.
    std::filesystem::rename(collection_.path("qx_flv_list.dat.bak"),
                            collection_.path("qx_flv_list.dat"));
    EXPECT_EQ(collection_.list(), list);
}

TEST_F(EndToEnd, BackupThatCannotTakeItsNameKeepsTheOldList) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    std::filesystem::create_directories(collection_.path("qx_flv_list.dat.bak/inside"));
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out.find(out(MSG_DONE)), std::string::npos);
    EXPECT_EQ(
        result.err.rfind(out(MSG_BACKUP_FAILED, "qx_flv_list.dat.bak") + out(MSG_SOME_ERROR), 0),
        0u)
        << result.err;
    EXPECT_EQ(collection_.list(), list);
    EXPECT_TRUE(collection_.exists("qx_flv_list.dat.bak/inside"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// Another run holds the collection: neither a run nor a dry run changes or
// reports anything; once it is gone, with its lock file, a run goes ahead.
TEST_F(EndToEnd, RunWhileAnotherHoldsTheCollectionChangesNothing) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    const std::vector<std::string> with_lock{"movie", "pic", "qx_flv_list.dat", "tmp_lock.txt"};
    {
        const platform::File lock = hold_run_lock(collection_.path("tmp_lock.txt"));
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
            RunResult result = run_program(collection_.dir(), tool_path(), arguments, {});
            EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, out(MSG_ANOTHER_RUN));
            EXPECT_EQ(collection_.list(), list);
            EXPECT_EQ(collection_.thumbnails(),
                      (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
            EXPECT_EQ(collection_.top_level(), with_lock);
        }
    }
    // Let go but left, empty and new, the file may be a run's that has not
    // written it yet: refused, with how to tell.
    RunResult left = collection_.run();
    EXPECT_EQ(left.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(left.err, out(MSG_LOCK_EMPTY) + out(MSG_LOCK_REMOVE_IF_GONE));
    EXPECT_EQ(collection_.list(), list);
    std::filesystem::remove(collection_.path("tmp_lock.txt"));
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
}

// An empty lock an hour old on a disk of this computer, nothing holding
// it, was left by a run killed between making and writing it: taken over.
TEST_F(EndToEnd, OldEmptyLockOnALocalDiskIsTakenOver) {
    platform::DiskFileSystem disk;
    const platform::Result<platform::Directory> folder =
        disk.open_directory(collection_.dir().string().c_str());
    ASSERT_TRUE(folder.ok());
    if (!disk.on_local_disk(*folder)) {
        GTEST_SKIP() << "the temporary folder is on no local disk";
    }
    make({"a.flv", "b.flv"}, {"b.flv"});
    collection_.write_file("tmp_lock.txt", "");
    std::filesystem::last_write_time(
        collection_.path("tmp_lock.txt"),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours{1});
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
}

// A list that may not be written is not replaced, and nothing is removed
// for it; a dry run still reports.
TEST_F(EndToEnd, ReadOnlyListIsRefusedBeforeAnythingChanges) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    set_read_only(collection_.path("qx_flv_list.dat"));
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, out(MSG_LIST_READ_ONLY));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES);
    EXPECT_EQ(run_program(collection_.dir(), tool_path(), {"-n"}, {}).status, 0);
    // Windows removes no read-only file, not even when the test is done.
    std::filesystem::permissions(collection_.path("qx_flv_list.dat"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(EndToEnd, NewListKeepsTheAttributesOfTheOld) {
    make({"a.flv", "b.flv"}, {"a.flv"});
    set_distinct_attributes(collection_.path("qx_flv_list.dat"));
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_TRUE(has_distinct_attributes(collection_.path("qx_flv_list.dat")));
}

TEST_F(EndToEnd, NewListEndsKeptLinesByTheTextRules) {
    collection_.write_list(entry_line("a.flv", "\n") + entry_line("b.flv", "\r\n") +
                           entry_line("gone.flv", "\n") + entry_line("c.flv", ""));
    for (const char* name : {"a.flv", "b.flv", "c.flv"}) {
        collection_.add_video(name);
    }
    ASSERT_EQ(collection_.run().status, 0);
    const std::string end(expected_on_this_platform().new_line_end);
    // A line read with CR LF keeps it; the last line keeps having no LF.
    EXPECT_EQ(collection_.list(),
              entry_line("a.flv", end) + entry_line("b.flv", "\r\n") + entry_line("c.flv", ""));
}

TEST_F(EndToEnd, CtrlZIsDataNotTheEndOfTheList) {
    const std::string kept = entry_line("a.flv", "\x1A\r\n");
    collection_.write_list(kept + entry_line("gone.flv") + entry_line("b\x1A.flv"));
    collection_.add_video("a.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                              missing_report("gone.flv") + missing_report("b\x1A.flv") +
                              rewrite_report({2, 3}, 0));
    EXPECT_EQ(collection_.list(), kept);
}

// The end-of-file mark that DOS editors wrote, on the list's last line of
// its own, is no line the user sees: no notice, and it stays in the list.
TEST_F(EndToEnd, EndOfFileMarkOnTheLastLineIsPassedOverSilently) {
    bool earlier_tidy = false;
    for (std::string_view mark : {"\x1A", "\x1A\r", "\x1A\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(mark));
        collection_.write_list(entry_line("a.flv") + entry_line("gone.flv") + std::string(mark));
        collection_.add_video("a.flv");
        RunResult result = collection_.run();
        const std::int32_t count = mark.ends_with('\n') ? 3 : 2;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Each tidy after the first deletes the hold of the one before.
        EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, count) + read_report("a.flv") +
                                  missing_report("gone.flv") + rewrite_report({2}, 0) +
                                  (earlier_tidy ? earlier_tidy_deleted(0) : ""));
        EXPECT_EQ(collection_.list(), entry_line("a.flv") + std::string(mark));
        earlier_tidy = true;
    }
}

// Anywhere else the mark is a line like any other.
TEST_F(EndToEnd, EndOfFileMarkBeforeTheLastLineHasItsNotice) {
    collection_.write_list(entry_line("a.flv") + "\x1A\r\n" + entry_line("b.flv"));
    collection_.add_video("a.flv");
    collection_.add_video("b.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_LINE_UNREADABLE, 2));
}

// The second byte of each of these CP932 names is 0x5C, a backslash in ASCII.
const std::vector<std::string> TRAIL_5C_NAMES{"ソ.flv", "表.flv", "申.flv", "能.flv",
                                              "十.flv", "予.flv", "構.flv"};

TEST_F(EndToEnd, NamesWithTrailByte5CAreFoundAndRemoved) {
    const std::vector<std::string> missing{"表.flv", "十.flv", "構.flv"};
    make(TRAIL_5C_NAMES, missing);
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string report = out(MSG_ENTRY_COUNT, 7);
    std::string list;
    std::vector<std::string> thumbnails;
    for (const std::string& name : TRAIL_5C_NAMES) {
        const std::string stored = to_cp932(name);
        if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
            report += missing_report(stored);
            continue;
        }
        report += read_report(stored);
        list += entry_line(stored);
        thumbnails.push_back(name + ".jpg");
    }
    std::sort(thumbnails.begin(), thumbnails.end());
    EXPECT_EQ(result.out, report + rewrite_report({2, 5, 7}));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), thumbnails);
}

// A collection copied from Windows: the list and the disk disagree on the
// letter case of a name, which names one video on every platform.
TEST_F(EndToEnd, LetterCaseNamesOneVideoOnEveryPlatform) {
    collection_.write_list(entry_line("Clip.FLV") + entry_line("b.flv"));
    collection_.add_video("clip.flv");
    collection_.add_video("b.flv");
    collection_.add_thumbnail("Clip.FLV");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("Clip.FLV") + entry_line("b.flv"));
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"Clip.FLV.jpg"});
}

TEST_F(EndToEnd, NamesWithPathSyntaxRemoveNoOtherFile) {
    const std::vector<std::string> names{"..\\x.flv", "sub\\x.flv", "sub/x.flv", "a:b.flv"};
    std::string list;
    for (const std::string& name : names) {
        list += entry_line(name);
    }
    collection_.write_list(list + entry_line("kept.flv"));
    collection_.add_video("kept.flv");
    collection_.write_file("x.flv.jpg", "outside");
    std::filesystem::create_directory(collection_.path("pic/sub"));
    collection_.add_thumbnail("sub/x.flv");
    collection_.write_file("pic/a", "a file whose streams a colon would name");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_NAME_REFUSED, "..\\x.flv") + out(MSG_NAME_REFUSED, "a:b.flv"));
    EXPECT_EQ(collection_.list(),
              entry_line("..\\x.flv") + entry_line("a:b.flv") + entry_line("kept.flv"));
    EXPECT_TRUE(collection_.exists("x.flv.jpg"));
    EXPECT_TRUE(collection_.exists("pic/sub/x.flv.jpg"));
    EXPECT_EQ(collection_.read_file("pic/a"), "a file whose streams a colon would name");
}

using table_cases::PrintTo;

struct FailureCase {
    const char* what;
    void (*arrange)(const Collection&);
    // What standard error says, of the collection given.
    std::string (*err)(const Collection&);
};

// The line that names `folder` as the one a run looked in for the list: the
// full path with the platform's separators, shown as the platform shows a
// path it was given.
std::string looked_in(const std::filesystem::path& folder) {
    const std::u8string native = std::filesystem::path(folder).make_preferred().u8string();
    const std::string path(native.begin(), native.end());
    return out(MSG_LOOKED_IN,
               expected_on_this_platform().shows_arguments_in_cp932 ? to_cp932(path) : path);
}
std::string looked_in(const Collection& collection) {
    return looked_in(collection.dir());
}

class EndToEndFailure : public testing::TestWithParam<FailureCase> {};

// A failure prints nothing on standard output, changes nothing and leaves no
// temporary file.
TEST_P(EndToEndFailure, EndsWithStatusMinusOneAndChangesNothing) {
    Collection collection;
    collection.write_list(entry_line("a.flv") + entry_line("b.flv"));
    collection.add_thumbnail("a.flv");
    GetParam().arrange(collection);
    const std::vector<std::string> files = collection.top_level();
    const std::string list =
        collection.exists("qx_flv_list.dat") &&
                std::filesystem::is_regular_file(collection.path("qx_flv_list.dat"))
            ? collection.list()
            : "";
    RunResult result = collection.run();
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err(collection));
    EXPECT_EQ(collection.top_level(), files);
    if (!list.empty()) {
        EXPECT_EQ(collection.list(), list);
    }
    EXPECT_TRUE(!collection.exists("pic") || collection.exists("pic/a.flv.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EndToEndFailure,
    testing::Values(
        FailureCase{"no list",
                    [](const Collection& c) { std::filesystem::remove(c.path("qx_flv_list.dat")); },
                    [](const Collection& c) {
                        return out(MSG_LIST_MISSING_TO_READ) + looked_in(c) +
                               out(MSG_CHECK_DIRECTORY) +
                               reason_line("qx_flv_list.dat", Condition::not_found);
                    }},
        FailureCase{"list is a directory",
                    [](const Collection& c) {
                        std::filesystem::remove(c.path("qx_flv_list.dat"));
                        std::filesystem::create_directory(c.path("qx_flv_list.dat"));
                    },
                    [](const Collection&) {
                        return failure(MSG_LIST_UNOPENABLE, MSG_SOME_ERROR) +
                               not_a_file_line("qx_flv_list.dat");
                    }},
        FailureCase{"no movie folder",
                    [](const Collection& c) { std::filesystem::remove(c.path("movie")); },
                    [](const Collection&) {
                        return failure(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY) +
                               reason_line("movie", Condition::not_found);
                    }},
        FailureCase{"movie is a file",
                    [](const Collection& c) {
                        std::filesystem::remove(c.path("movie"));
                        c.write_file("movie", "");
                    },
                    [](const Collection&) {
                        return failure(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY) +
                               reason_line("movie", Condition::not_a_directory);
                    }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return case_name(info.param.what); });

// The count pass finds the line before anything is changed: the thumbnail
// of the gone entry above it stays, and so does everything else.
TEST_F(EndToEnd, TagInsideThePrefixEndsTheRunWithTheListUntouched) {
    const std::string list =
        entry_line("a.flv") + entry_line("gone.flv") + "ab</title>\n" + entry_line("b.flv");
    collection_.write_list(list);
    collection_.add_video("a.flv");
    collection_.add_thumbnail("gone.flv");
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
        RunResult result = run_program(collection_.dir(), tool_path(), arguments, {});
        EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  failure(MSG_NAME_TOO_LONG, MSG_LOW_MEMORY) + out(MSG_TAG_IN_PREFIX, 3));
        EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    }
}

TEST_F(EndToEnd, FullDiskLeavesTheOldListWhole) {
    if (!expected_on_this_platform().limits_file_size) {
        GTEST_SKIP() << "no limit on the size of a written file here";
    }
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("video" + std::to_string(i) + ".flv");
    }
    const std::string list = make(names, {"video0.flv"});
    RunResult result = collection_.run(file_size_limit(4096));
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(without_run_names(result.err),
              out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                  reason_line("tmp_list.txt", Condition::file_too_large) + out(MSG_LIST_UNCHANGED) +
                  out(MSG_THUMBNAILS_PUT_BACK, 1));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
}

// A list with a hard link of the user's is tidied; the other name keeps the
// old list, as a hard link does, and the run says so.
TEST_F(EndToEnd, HardLinkedListIsTidiedAndItsOtherNameKeepsTheOldList) {
    const std::string list = make({"a.flv", "gone.flv"}, {"gone.flv"});
    std::error_code error;
    std::filesystem::create_hard_link(collection_.path("qx_flv_list.dat"),
                                      collection_.path("other.dat"), error);
    if (error) {
        GTEST_SKIP() << "no hard links here: " << error.message();
    }
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_LIST_HAS_OTHER_NAMES));
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.read_file("other.dat"), list);
}

// A tmp_backup.txt no recorded run made (an earlier version's, say) may be
// an old list: it is kept, and named, and the run's scratch takes a name of
// its own.
TEST_F(EndToEnd, StaleBackupScratchIsKeptAndNamed) {
    make({"a.flv", "gone.flv"}, {"gone.flv"});
    collection_.write_file("tmp_backup.txt", "an old list\r\n");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_STALE_BACKUP_KEPT, "tmp_backup.txt"));
    EXPECT_EQ(collection_.read_file("tmp_backup.txt"), "an old list\r\n");
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(),
              (std::vector<std::string>{"movie", "pic", "qx_flv_list.dat", "qx_flv_list.dat.bak",
                                        "tmp_backup.txt"}));
}

// A video whose name is neither UTF-8 nor CP932, which no key stands for:
// the listings of a movie holding it cannot tell that a name is not there.
const std::string UNKEYED_NAME = "\xFF\xFE.flv";

// Faults the file system rarely shows on demand, injected by strace.
class InjectedFault : public EndToEnd {
  protected:
    void SetUp() override {
        if (!tool_emulator().empty()) {
            GTEST_SKIP() << "strace would trace qemu-user, not the tool";
        }
        if (run_program(collection_.dir(), "strace", {"-o", "/dev/null", "true"}, {}).status != 0) {
            GTEST_SKIP() << "strace cannot trace here";
        }
    }

    RunResult run_with(const std::vector<std::string>& strace_arguments) {
        std::vector<std::string> arguments{"-f", "-o", "/dev/null"};
        arguments.insert(arguments.end(), strace_arguments.begin(), strace_arguments.end());
        LaunchOptions options;
        options.wrapper = under_strace(arguments);
        return collection_.run(options);
    }
};

// The first rename is the new list's, the second the backup's: the backup
// takes the old list only once the list is replaced, so that it is never
// another name of the live list. (The thumbnails move by renameat2.)
TEST_F(InjectedFault, FailedRenameLeavesTheOldListAndTheEarlierBackup) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    collection_.write_file("qx_flv_list.dat.bak", "an earlier backup");
    RunResult result = run_with({"-e", "inject=rename:error=EIO:when=1"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out.find(out(MSG_DONE)), std::string::npos);
    EXPECT_EQ(result.err, out(MSG_REPLACE_FAILED) + out(MSG_SOME_ERROR) +
                              reason_line("qx_flv_list.dat", Condition::io_error) +
                              out(MSG_THUMBNAILS_PUT_BACK, 1));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), "an earlier backup");
    EXPECT_NE(file_number(collection_.path("qx_flv_list.dat.bak")),
              file_number(collection_.path("qx_flv_list.dat")));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// A share's server that replaces no file another program holds open
// answers busy: the user is told to close that program, and nothing of the
// run is left, so that the next run, with the program closed, tidies.
TEST_F(InjectedFault, ListBusyOnAShareIsSaidToBeOpenInAnotherProgram) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result = run_with({"-e", "inject=rename:error=EBUSY:when=1"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.err, out(MSG_REPLACE_FAILED) + out(MSG_LIST_HELD_OPEN) +
                              reason_line("qx_flv_list.dat", Condition::busy) +
                              out(MSG_THUMBNAILS_PUT_BACK, 1));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
    RunResult next = collection_.run();
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
}

// The list is new; the old list is left under the scratch name, and said so,
// rather than lost; the record left beside it lets the next run give it the
// backup's name, so that the backup is never a generation behind.
TEST_F(InjectedFault, FailedRenameOfTheBackupKeepsTheOldListUnderItsScratchName) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    collection_.write_file("qx_flv_list.dat.bak", "an earlier backup");
    RunResult result = run_with({"-e", "inject=rename:error=EIO:when=2"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(without_run_names(result.err),
              out(MSG_BACKUP_LEFT, "tmp_backup.txt") + out(MSG_SOME_ERROR) +
                  reason_line("tmp_backup.txt", Condition::io_error));
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), "an earlier backup");
    const std::vector<std::string> left = collection_.top_level();
    const auto scratch = std::find_if(left.begin(), left.end(), [](const std::string& name) {
        return name.starts_with("tmp_backup.") && name != without_run_names(name);
    });
    ASSERT_NE(scratch, left.end()) << "the old list's scratch name";
    EXPECT_NE(result.err.find(*scratch), std::string::npos) << "named in the message";
    EXPECT_EQ(collection_.read_file(*scratch), list);
    EXPECT_EQ(collection_.held(), (std::vector<std::string>{"b.flv.jpg"}));
    RunResult next = collection_.run();
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out.find(out(MSG_RECORD_COMPLETED)), 0U);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
    RunResult undo = run_program(collection_.dir(), tool_path(), {"--undo"}, {});
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
}

// Without its backup the list is not replaced, an earlier backup stays, and
// since the backup's way is tried before the entry pass, no thumbnail is
// gone.
TEST_F(InjectedFault, BackupThatCannotBeMadeKeepsTheListAndTheEarlierBackup) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    collection_.write_file("qx_flv_list.dat.bak", "an earlier backup");
    // The first linkat gives the lock its name.
    RunResult result =
        run_with({"-e", "inject=link:error=EIO", "-e", "inject=linkat:error=EIO:when=2+"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.err, out(MSG_BACKUP_FAILED, "qx_flv_list.dat.bak") + out(MSG_SOME_ERROR) +
                              reason_line("qx_flv_list.dat.bak", Condition::io_error));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), "an earlier backup");
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
}

// The backup is another name of the old list where the file system has hard
// links, and a copy of it where it refuses one.
TEST_F(InjectedFault, BackupIsALinkOrACopyOfTheOldList) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    const std::uint64_t old_list = file_number(collection_.path("qx_flv_list.dat"));
    ASSERT_EQ(run_with({}).status, 0);
    EXPECT_EQ(file_number(collection_.path("qx_flv_list.dat.bak")), old_list);

    collection_.write_list(list);
    const std::uint64_t copied_list = file_number(collection_.path("qx_flv_list.dat"));
    RunResult result = run_with({"-e", "inject=link,linkat:error=EPERM"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_NE(file_number(collection_.path("qx_flv_list.dat.bak")), copied_list);
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// A file system that keeps a mode of its own, as a share answers a chmod
// as done without applying it: the run goes on, and a notice names each
// file whose mode is not the old list's, with both modes; the backup only
// where it is a copy.
TEST_F(InjectedFault, ModeTheFileSystemDidNotKeepIsTold) {
    const auto mode_of = [this](const char* name) {
        return static_cast<unsigned>(std::filesystem::status(collection_.path(name)).permissions());
    };
    const std::vector<std::string> chmod_not_applied{"-e", "inject=fchmod:retval=0"};
    std::vector<std::string> nor_a_link = chmod_not_applied;
    nor_a_link.insert(nor_a_link.end(), {"-e", "inject=link,linkat:error=EPERM"});
    const std::string list_notice =
        format_message(MSG_MODE_NOT_KEPT, "qx_flv_list.dat", 0640, 0600);
    const std::string backup_notice =
        format_message(MSG_MODE_NOT_KEPT, "qx_flv_list.dat.bak", 0640, 0600);
    const struct {
        const char* what;
        std::vector<std::string> faults;
        std::string err;
        unsigned list_mode;
        unsigned backup_mode;
    } cases[]{{"a mode kept", {}, "", 0640, 0640},
              {"the chmod not applied", chmod_not_applied, list_notice, 0600, 0640},
              {"nor a hard link", nor_a_link, list_notice + backup_notice, 0600, 0600}};
    for (const auto& [what, faults, err, list_mode, backup_mode] : cases) {
        const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
        std::filesystem::permissions(collection_.path("qx_flv_list.dat"),
                                     static_cast<std::filesystem::perms>(0640));
        const RunResult result = run_with(faults);
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(result.err, err) << what;
        EXPECT_EQ(collection_.list(), entry_line("a.flv")) << what;
        EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list) << what;
        EXPECT_EQ(mode_of("qx_flv_list.dat"), list_mode) << what;
        EXPECT_EQ(mode_of("qx_flv_list.dat.bak"), backup_mode) << what;
    }
}

TEST_F(InjectedFault, FailedSyncOfTheNewListLeavesTheOldList) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    // The lock file, then the record's file and its folder are synced first.
    RunResult result = run_with({"-e", "inject=fsync:error=EIO:when=4"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(without_run_names(result.err),
              out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                  reason_line("tmp_list.txt", Condition::io_error) + out(MSG_LIST_UNCHANGED) +
                  out(MSG_THUMBNAILS_PUT_BACK, 1));
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
}

// The eighth fsync is the directory's after the list's rename, the ninth
// after the backup's (the first is the lock file's, the next two the
// record's, then the new list's, the holding folder's and pic's, and the
// record's again with the new list's content): the new list is in place,
// but not known to be on the disk, and that is no success.
TEST_F(InjectedFault, FailedSyncOfTheDirectoryIsAFailureWithTheNewListInPlace) {
    for (const auto& [fault, reason_file] :
         {std::pair{"inject=fsync:error=EIO:when=8", "qx_flv_list.dat"},
          std::pair{"inject=fsync:error=EIO:when=9", "qx_flv_list.dat.bak"}}) {
        const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
        RunResult result = run_with({"-e", fault});
        EXPECT_EQ(result.status, expected_on_this_platform().failure_status) << fault;
        EXPECT_EQ(result.out.find(out(MSG_DONE)), std::string::npos) << fault;
        EXPECT_EQ(result.err, out(MSG_SYNC_FAILED) + out(MSG_SOME_ERROR) +
                                  reason_line(reason_file, Condition::io_error))
            << fault;
        EXPECT_EQ(collection_.list(), entry_line("a.flv")) << fault;
        EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list) << fault;
        EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
    }
}

// A share that does not answer when movie is opened (the server stopped, the
// connection lost or timed out) is said to be so, with the system's reason,
// never taken for a folder in the wrong place; nothing is changed.
TEST_F(InjectedFault, ShareThatDoesNotAnswerIsSaidAsSuchNotAsAWrongFolder) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    // strace notes first how it resolved the path.
    const std::string movie = "movie";
    const auto without_note = [](const std::string& err) {
        return err.starts_with("strace: ") ? err.substr(err.find('\n') + 1) : err;
    };
    for (const char* error : {"EIO", "ENOTCONN", "EHOSTDOWN", "ETIMEDOUT"}) {
        SCOPED_TRACE(error);
        RunResult result =
            run_with({"-P", movie, "-e", std::string("inject=openat:error=") + error + ":when=1"});
        EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
        EXPECT_EQ(without_note(result.err).find(out(MSG_SHARE_NOT_ANSWERING, "movie")), 0U)
            << result.err;
        EXPECT_EQ(result.err.find(out(MSG_MOVIE_MISSING)), std::string::npos);
        EXPECT_EQ(result.err.find(out(MSG_CHECK_DIRECTORY)), std::string::npos);
        EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    }
    RunResult io_error = run_with({"-P", movie, "-e", "inject=openat:error=EIO:when=1"});
    EXPECT_EQ(without_note(io_error.err),
              out(MSG_SHARE_NOT_ANSWERING, "movie") + reason_line("movie", Condition::io_error));
}

// b.flv is not in the listing, so it is looked for on its own, and the
// system cannot tell. (A name no key stands for keeps the second listing
// from answering for it.)
TEST_F(InjectedFault, UncertainExistenceKeepsTheEntryAndItsThumbnail) {
    make({"a.flv", "b.flv", "c.flv"}, {"a.flv", "b.flv"});
    collection_.add_video(UNKEYED_NAME);
    RunResult result = run_with({"-P", "b.flv", "-e", "inject=openat:error=EIO"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              out(MSG_VIDEO_UNCERTAIN, "b.flv") + reason_line("b.flv", Condition::io_error));
    EXPECT_EQ(collection_.list(), entry_line("b.flv") + entry_line("c.flv"));
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"b.flv.jpg", "c.flv.jpg"}));
}

// A tidy killed as it renames the new list over the list leaves its record:
// the undo after it rolls that tidy back first (every thumbnail back in pic,
// the list as it was), then finds no earlier tidy to undo.
TEST_F(InjectedFault, UndoAfterAKilledTidyRollsItBackFirst) {
    const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"b.flv", "c.flv"});
    RunResult killed = run_with({"-e", "inject=rename:signal=KILL:when=1"});
    ASSERT_EQ(killed.status, 128 + 9);
    ASSERT_TRUE(collection_.exists("tmp_tidy.txt"));
    ASSERT_EQ(collection_.held(), (std::vector<std::string>{"b.flv.jpg", "c.flv.jpg"}));
    RunResult undo = run_program(collection_.dir(), tool_path(), {"--undo"}, {});
    EXPECT_EQ(undo.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(undo.out, out(MSG_RECORD_ROLLED_BACK));
    EXPECT_EQ(undo.err, out(MSG_THUMBNAILS_PUT_BACK, 2) + out(MSG_NO_BACKUP));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(),
              (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
    EXPECT_FALSE(collection_.exists("pic/.qxtidy-removed"));
}

// Only "not there" is gone: whatever else a look at the video fails with
// keeps the entry and its thumbnail. The video is looked at where the
// listings cannot answer for it (a name no key stands for is in movie).
TEST_F(InjectedFault, OnlyNotThereIsGone) {
    const struct {
        const char* error;
        bool gone;
    } cases[] = {{"ENOENT", true}, {"ENOTDIR", true}, {"EACCES", false},
                 {"EPERM", false}, {"ELOOP", false},  {"ENAMETOOLONG", false},
                 {"EIO", false},   {"ESTALE", false}, {"ENOSPC", false}};
    for (const auto& c : cases) {
        Collection collection;
        make_collection(collection, {"a.flv", "b.flv"}, {"b.flv"});
        collection.add_video(UNKEYED_NAME);
        LaunchOptions options;
        options.wrapper = under_strace({"-f", "-o", "/dev/null", "-P", "b.flv", "-e",
                                        std::string("inject=openat:error=") + c.error});
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << c.error;
        EXPECT_EQ(collection.list(), entry_line("a.flv") + (c.gone ? "" : entry_line("b.flv")))
            << c.error;
        EXPECT_EQ(collection.exists("pic/b.flv.jpg"), !c.gone) << c.error;
        EXPECT_EQ(result.err.find(out(MSG_VIDEO_UNCERTAIN, "b.flv")) == std::string::npos, c.gone)
            << c.error;
    }
}

// Through FUSE a file just closed can answer busy a little longer, since
// FUSE releases it in the background: the run's record goes once the share
// lets it, without a word. (Its first unlink is the one before it is made.)
TEST_F(InjectedFault, FileBusyRightAfterItsCloseIsRemovedOnceItIsLetGo) {
    make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result =
        run_with({"-P", "tmp_tidy.txt", "-e", "inject=unlink,unlinkat:error=EBUSY:when=2..5"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// A file that stays busy is tried again a bounded number of times, then
// left with a notice; the tidy itself is done.
TEST_F(InjectedFault, FileBusyForGoodIsLeftAfterBoundedTries) {
    make({"a.flv", "b.flv"}, {"b.flv"});
    const std::filesystem::path log = collection_.path("movie/strace.log");
    LaunchOptions options;
    options.wrapper =
        under_strace({"-f", "-o", log.string(), "-P", "tmp_tidy.txt", "-e", "trace=unlink,unlinkat",
                      "-e", "inject=unlink,unlinkat:error=EBUSY"});
    RunResult result = collection_.run(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_TEMPORARY_LEFT, "tmp_tidy.txt"));
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    std::ifstream traced_calls(log);
    std::size_t tries = 0;
    for (std::string line; std::getline(traced_calls, line);) {
        tries += line.find("EBUSY") != std::string::npos;
    }
    // Once, then again with pauses of 1 to 128 ms.
    EXPECT_GT(tries, 2);
    EXPECT_LE(tries, 10);
}

// A thumbnail that pic's listing showed as a file is moved without a look
// at it first (on a share, a round trip saved per gone video); a folder of
// that name, which the listing leaves out, is looked at and stays.
TEST_F(InjectedFault, ThumbnailListedAsAFileIsMovedWithoutALookFirst) {
    const struct {
        bool folder;
        std::size_t looks;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        Collection collection;
        make_collection(collection, {"a.flv", "b.flv"}, {"b.flv"});
        if (c.folder) {
            std::filesystem::remove(collection.path("pic/b.flv.jpg"));
            std::filesystem::create_directory(collection.path("pic/b.flv.jpg"));
        }
        const std::filesystem::path log = collection.path("movie/strace.log");
        LaunchOptions options;
        options.wrapper = under_strace({"-f", "-o", log.string(), "-P", "b.flv.jpg", "-e",
                                        "trace=newfstatat,fstatat64,statx,lstat,renameat2"});
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << c.folder;
        EXPECT_EQ(collection.list(), entry_line("a.flv")) << c.folder;
        EXPECT_EQ(collection.exists("pic/b.flv.jpg"), c.folder) << c.folder;
        std::ifstream traced_calls(log);
        std::size_t looks = 0, moves = 0;
        for (std::string line; std::getline(traced_calls, line);) {
            moves += line.find("renameat2(") != std::string::npos;
            looks += line.find("stat") != std::string::npos;
        }
        EXPECT_EQ(looks, c.looks) << c.folder;
        EXPECT_EQ(moves, c.folder ? 0 : 1) << c.folder;
    }
}

// The third access check is whether pic allows removals (the first two,
// whether movie and pic can be searched): a pic on a read-only file system
// ends the run before any change, with the reason.
TEST_F(InjectedFault, PicOnAReadOnlyFileSystemEndsTheRunBeforeAnyChange) {
    make({"a.flv", "b.flv"}, {"b.flv"});
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult result = run_with({"-e", "inject=faccessat,faccessat2:error=EROFS:when=3"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              out(MSG_PIC_REFUSES_REMOVAL) + reason_line("pic", Condition::read_only_file_system));
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
}

// The lock is the run's first file, named by a link: a collection on a
// read-only file system is named, with the advice, before any change.
TEST_F(InjectedFault, FolderOnAReadOnlyFileSystemIsNamedWithAdvice) {
    make({"a.flv", "b.flv"}, {"b.flv"});
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult result = run_with({"-e", "inject=linkat:error=EROFS:when=1"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.err, out(MSG_FOLDER_READ_ONLY, utf8_of(collection_.dir())) +
                              reason_line("tmp_lock.txt", Condition::read_only_file_system));
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
}

// Two entries of one gone video hold its one thumbnail: the last line
// counts the files held, not the entries that named them.
TEST_F(EndToEnd, DuplicatedEntryOfAGoneVideoCountsItsThumbnailOnce) {
    collection_.write_list(entry_line("a.flv") + entry_line("gone.flv") + entry_line("gone.flv"));
    collection_.add_video("a.flv");
    collection_.add_thumbnail("a.flv");
    collection_.add_thumbnail("gone.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with(out(MSG_DONE) + format_message(MSG_BACKUP_KEPT, 2, 1)))
        << result.out;
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.held(), std::vector<std::string>{"gone.flv.jpg"});
}

// A player that holds the list open keeps it from being replaced on
// Windows: the run says so and puts everything back; what it could not
// remove while the player held the list is no other name of the list for
// the next run, which tidies once the player is closed.
TEST_F(EndToEnd, ListHeldOpenByAPlayerIsSaidSoAndLeavesNoOtherName) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    std::optional<platform::File> player = hold_as_a_player(collection_.path("qx_flv_list.dat"));
    if (!player) {
        GTEST_SKIP() << "no open file keeps its name from being replaced here";
    }
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_TRUE(result.err.starts_with(out(MSG_REPLACE_FAILED) + out(MSG_LIST_HELD_OPEN) +
                                       reason_line("qx_flv_list.dat", Condition::busy)))
        << result.err;
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    player.reset();
    RunResult next = collection_.run();
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// Every byte of `bytes` as strace -xx shows it.
std::string traced(std::string_view bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += "\\x";
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

// Where in the traced calls of a run each spelling of a gone entry was
// asked for; npos for one never asked for.
struct Asked {
    std::size_t stored;
    std::size_t utf8;
};

// The first read of movie's second listing fails. No thread can start, so
// the run lists on one thread (strace counts each thread's calls apart, and
// injects only into the calls it traces):
// movie's first listing and pic's take two reads each before it.
const std::vector<std::string> SECOND_LISTING_FAILS{"-e", "inject=clone3,clone:error=EAGAIN", "-e",
                                                    "inject=getdents64:error=EIO:when=5"};

class Spellings : public InjectedFault {
  protected:
    Asked asked_for(const std::string& name, const std::vector<std::string>& strace_arguments) {
        const std::filesystem::path trace = collection_.path("trace.txt");
        std::vector<std::string> arguments{"-f", "-xx",
                                           "-o", trace.string(),
                                           "-e", "trace=openat,unlinkat,getdents64,clone,clone3"};
        arguments.insert(arguments.end(), strace_arguments.begin(), strace_arguments.end());
        LaunchOptions options;
        options.wrapper = under_strace(arguments);
        EXPECT_EQ(collection_.run(options).status, 0);
        const std::string calls = collection_.read_file("trace.txt");
        // The whole name, up to the quote that ends it.
        return {calls.find(traced(to_cp932(name) + ".flv") + '"'),
                calls.find(traced(name + ".flv") + '"')};
    }
};

// A movie of UTF-8 names cannot hold the raw CP932 spelling, and a share may
// stall on it: the gone entry is looked for, where the second listing of
// movie failed, and its thumbnail removed, under its UTF-8 spelling alone.
TEST_F(Spellings, UnderUtf8AloneWhereMovieHoldsOnlyUtf8) {
    make({"夏祭り.flv", "花火.flv"}, {"花火.flv"});
    const Asked asked = asked_for("花火", SECOND_LISTING_FAILS);
    EXPECT_EQ(asked.stored, std::string::npos);
    EXPECT_NE(asked.utf8, std::string::npos);
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"夏祭り.flv.jpg"});
}

// Absent from both listings of movie, the gone entry is not looked for at
// all, and its thumbnail goes all the same.
TEST_F(Spellings, NoneWhereBothListingsLackTheName) {
    make({"夏祭り.flv", "花火.flv"}, {"花火.flv"});
    const Asked asked = asked_for("花火", {});
    EXPECT_EQ(asked.stored, std::string::npos);
    EXPECT_EQ(asked.utf8, std::string::npos);
    EXPECT_EQ(collection_.list(), entry_line(to_cp932("夏祭り.flv")));
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"夏祭り.flv.jpg"});
}

// A movie holding a name that is no UTF-8 may hold the stored spelling: it
// is asked for first, where the second listing failed.
TEST_F(Spellings, StoredFirstWhereMovieHoldsOtherNames) {
    make({"夏祭り.flv", "花火.flv"}, {"花火.flv"});
    collection_.add_video(to_cp932("古い.flv"));
    const Asked asked = asked_for("花火", SECOND_LISTING_FAILS);
    EXPECT_NE(asked.stored, std::string::npos);
    EXPECT_LT(asked.stored, asked.utf8);
}

// Without a listing nothing is known of movie's names: the UTF-8 spelling,
// the likelier on a Linux system, first.
TEST_F(Spellings, Utf8FirstWhereTheListingFailed) {
    make({"夏祭り.flv", "花火.flv"}, {"花火.flv"});
    const Asked asked = asked_for("花火", {"-e", "inject=getdents64:error=EIO"});
    EXPECT_NE(asked.stored, std::string::npos);
    EXPECT_LT(asked.utf8, asked.stored);
}

// A run of the debug build under valgrind's memcheck: no invalid access, no
// use of uninitialised memory, no leak.
TEST_F(EndToEnd, MemcheckFindsNothingInATypicalRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers already watch this build; valgrind cannot run it";
#endif
    if (QXTIDY_TOOL_IS_STATIC || !tool_emulator().empty()) {
        GTEST_SKIP() << "valgrind cannot watch the allocations of a static program, nor one "
                        "run by qemu-user; the debug build is checked instead";
    }
    if (run_program(collection_.dir(), "valgrind", {"--version"}, {}).status != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    make({"夏祭り.flv", "花火大会.flv", "clip.flv"}, {"花火大会.flv"});
    LaunchOptions options;
    options.wrapper = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                       "--errors-for-leak-kinds=definite,indirect"};
    RunResult result = collection_.run(options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(),
              entry_line(to_cp932("夏祭り.flv")) + entry_line(to_cp932("clip.flv")));
}

// A real full file system: a small tmpfs in a mount namespace of its own,
// filled up so that tmp_line.txt still fits and the new list does not.
TEST_F(EndToEnd, FullTmpfsLeavesTheOldListWhole) {
    if (run_program(collection_.dir(), "unshare", {"-r", "-m", "true"}, {}).status != 0) {
        GTEST_SKIP() << "no mount namespace can be made here (unshare -r -m)";
    }
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("video" + std::to_string(i) + std::string(200, '_') + ".flv");
    }
    const std::string list = make(names, {names[0]});
    std::filesystem::create_directory(collection_.path("disk"));
    std::filesystem::create_directory(collection_.path("after"));
    // $1 the mount point, $2 where to copy what the run left, then the tool
    // (after its emulator in a cross build).
    const std::string script =
        "mount -t tmpfs -o size=8m tmpfs \"$1\" && cp -R qx_flv_list.dat movie pic \"$1\" &&"
        " cd \"$1\" && { cat /dev/zero > filler 2>/dev/null;"
        " truncate -s -" +
        std::to_string(list.size() / 2) +
        " filler; } &&"
        " { after=\"$2\"; shift 2; \"$@\"; status=$?; rm filler; cp -R . \"$after\"; exit $status; "
        "}";
    LaunchOptions options;
    options.wrapper = {"unshare",
                       "-r",
                       "-m",
                       "sh",
                       "-c",
                       script,
                       "sh",
                       collection_.path("disk").string(),
                       collection_.path("after").string()};
    RunResult result = collection_.run(options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(without_run_names(result.err),
              out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                  reason_line("tmp_list.txt", Condition::no_space) + out(MSG_LIST_UNCHANGED) +
                  out(MSG_THUMBNAILS_PUT_BACK, 1));
    EXPECT_EQ(collection_.read_file("after/qx_flv_list.dat"), list);
    for (const auto& entry : std::filesystem::directory_iterator(collection_.path("after"))) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_list.")) << entry.path();
    }
}

// The command line. Each case runs in the same collection: a.flv, gone.flv,
// whose video is missing and whose thumbnail is there, and b.flv.

void make_typical_collection(const Collection& collection) {
    make_collection(collection, {"a.flv", "gone.flv", "b.flv"}, {"gone.flv"});
}

const std::string TYPICAL_RUN = out(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                                missing_report("gone.flv") + read_report("b.flv") +
                                rewrite_report({2});

const std::string TYPICAL_DRY_RUN = out(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                                    read_report("gone.flv") + out(MSG_VIDEO_MISSING, "gone.flv") +
                                    out(MSG_DRY_RUN_THUMBNAIL, "gone.flv.jpg") +
                                    out(MSG_DRY_RUN_LINE, 2) + read_report("b.flv") +
                                    out(MSG_DRY_RUN_TOTAL, 1) + out(MSG_DRY_RUN_KEEPS);

const std::string USAGE = usage_report();
const std::string VERSION = "qxtidy " QXTIDY_VERSION "\n";

// The last line of a usage error names the help option as the platform
// spells it.
std::string see_help() {
    return out(MSG_SEE_HELP, expected_on_this_platform().takes_slash_switches ? "/?" : "--help");
}

std::string unknown_option(std::string_view option) {
    return out(MSG_UNKNOWN_OPTION, option) + see_help();
}

std::string directory_needed(std::string_view option) {
    return out(MSG_DIRECTORY_NEEDED, option) + see_help();
}

std::string cannot_enter(std::string_view folder, Condition why) {
    return out(MSG_CANNOT_ENTER, folder) + out(MSG_SOME_ERROR) + reason_line(folder, why);
}

enum class Outcome { untouched, tidied };

struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
    Outcome outcome;
};

class EndToEndCommandLine : public testing::TestWithParam<CommandCase> {
  protected:
    Collection collection_;
};

// Untouched is the whole tree as it was, to the modification times of the
// folders, which a temporary file made and removed again would change.
TEST_P(EndToEndCommandLine, GivesTheStatusOutputAndOutcomeAsked) {
    make_typical_collection(collection_);
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult result = run_program(collection_.dir(), tool_path(), GetParam().arguments, {});
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
    if (GetParam().outcome == Outcome::untouched) {
        EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    } else {
        EXPECT_EQ(collection_.list(), entry_line("a.flv") + entry_line("b.flv"));
        EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
        EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
    }
}

const int FAILED = expected_on_this_platform().failure_status;

INSTANTIATE_TEST_SUITE_P(
    Table, EndToEndCommandLine,
    testing::Values(
        CommandCase{"long help", {"--help"}, 0, USAGE, "", Outcome::untouched},
        CommandCase{"short help", {"-h"}, 0, USAGE, "", Outcome::untouched},
        CommandCase{"help among operands and options",
                    {"clip.flv", "-n", "--help"},
                    0,
                    USAGE,
                    "",
                    Outcome::untouched},
        CommandCase{"long version", {"--version"}, 0, VERSION, "", Outcome::untouched},
        CommandCase{"short version", {"-V"}, 0, VERSION, "", Outcome::untouched},
        CommandCase{"short dry run", {"-n"}, 0, TYPICAL_DRY_RUN, "", Outcome::untouched},
        CommandCase{"long dry run", {"--dry-run"}, 0, TYPICAL_DRY_RUN, "", Outcome::untouched},
        CommandCase{"abbreviated dry run after an operand",
                    {".", "--dry"},
                    0,
                    TYPICAL_DRY_RUN,
                    "",
                    Outcome::untouched},
        CommandCase{"dry run in the current folder",
                    {"-nC", "."},
                    0,
                    TYPICAL_DRY_RUN,
                    "",
                    Outcome::untouched},
        CommandCase{
            "run in the current folder", {"--directory=."}, 0, TYPICAL_RUN, "", Outcome::tidied},
        CommandCase{"collection named here", {"."}, 0, TYPICAL_RUN, "", Outcome::tidied},
        CommandCase{"list named here", {"qx_flv_list.dat"}, 0, TYPICAL_RUN, "", Outcome::tidied},
        CommandCase{"double dash ends the options",
                    {"--", "-n"},
                    FAILED,
                    "",
                    cannot_enter("-n", Condition::not_found),
                    Outcome::untouched},
        CommandCase{"collection that does not exist",
                    {"clip.flv"},
                    FAILED,
                    "",
                    cannot_enter("clip.flv", Condition::not_found),
                    Outcome::untouched},
        CommandCase{"unknown long option",
                    {"--bogus"},
                    2,
                    "",
                    unknown_option("--bogus"),
                    Outcome::untouched},
        CommandCase{"unknown short option in a group",
                    {"-nx"},
                    2,
                    "",
                    unknown_option("-x"),
                    Outcome::untouched},
        CommandCase{"value for an option without one",
                    {"--dry-run=yes"},
                    2,
                    "",
                    out(MSG_ARGUMENT_NOT_ALLOWED, "--dry-run") + see_help(),
                    Outcome::untouched},
        CommandCase{"ambiguous abbreviation",
                    {"--d"},
                    2,
                    "",
                    out(MSG_AMBIGUOUS_OPTION, "--d") +
                        out(MSG_CANDIDATES, "--directory, --dry-run") + see_help(),
                    Outcome::untouched},
        CommandCase{"empty folder name",
                    {"-C", ""},
                    2,
                    "",
                    out(MSG_EMPTY_FOLDER_NAME) + see_help(),
                    Outcome::untouched},
        CommandCase{"empty collection name after a good one",
                    {".", ""},
                    2,
                    "",
                    out(MSG_EMPTY_FOLDER_NAME) + see_help(),
                    Outcome::untouched},
        CommandCase{"lone dash", {"-"}, 2, "", unknown_option("-"), Outcome::untouched},
        CommandCase{"unknown option after help",
                    {"--help", "--bogus"},
                    2,
                    "",
                    unknown_option("--bogus"),
                    Outcome::untouched},
        CommandCase{"short directory option without a folder",
                    {"-C"},
                    2,
                    "",
                    directory_needed("-C"),
                    Outcome::untouched},
        CommandCase{"long directory option without a folder",
                    {"-n", "--directory"},
                    2,
                    "",
                    directory_needed("--directory"),
                    Outcome::untouched},
        CommandCase{"folder that does not exist",
                    {"-C", "no such folder"},
                    FAILED,
                    "",
                    cannot_enter("no such folder", Condition::not_found),
                    Outcome::untouched},
        CommandCase{"dry run in a folder that does not exist",
                    {"-n", "-C", "nowhere"},
                    FAILED,
                    "",
                    cannot_enter("nowhere", Condition::not_found),
                    Outcome::untouched},
        CommandCase{"operand that is a file other than the list",
                    {"movie/a.flv"},
                    2,
                    "",
                    out(MSG_NOT_A_COLLECTION, "movie/a.flv") + see_help(),
                    Outcome::untouched},
        CommandCase{"file among the operands refuses every one before the first runs",
                    {".", "movie/a.flv"},
                    2,
                    "",
                    out(MSG_NOT_A_COLLECTION, "movie/a.flv") + see_help(),
                    Outcome::untouched},
        CommandCase{"folder that is a file",
                    {"-C", "qx_flv_list.dat"},
                    FAILED,
                    "",
                    cannot_enter("qx_flv_list.dat", Condition::not_a_directory),
                    Outcome::untouched}),
    [](const testing::TestParamInfo<CommandCase>& info) { return case_name(info.param.what); });

TEST(EndToEndSlashQuestionMark, AsksForTheUsageWhereThePlatformTakesIt) {
    Collection collection;
    make_typical_collection(collection);
    const std::map<std::string, std::string> before = tree_snapshot(collection.dir());
    RunResult result = run_program(collection.dir(), tool_path(), {"/?"}, {});
    if (expected_on_this_platform().takes_slash_switches) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, USAGE);
    } else {
        // A path, which names no folder.
        EXPECT_EQ(result.status, FAILED);
        EXPECT_EQ(result.err, cannot_enter("/?", Condition::not_found));
    }
    EXPECT_EQ(tree_snapshot(collection.dir()), before);
}

// The dry run checks as a run does and reports what the run then does,
// leaving the whole tree as it was; the run after it shows that.
struct DryRunCase {
    const char* what;
    void (*arrange)(const Collection&);
    int status;
    std::string dry_out;
    std::string err;
    std::string run_out;
};

class EndToEndDryRun : public testing::TestWithParam<DryRunCase> {};

TEST_P(EndToEndDryRun, ChangesNothingAndTellsWhatTheRunDoes) {
    Collection collection;
    GetParam().arrange(collection);
    const std::map<std::string, std::string> before = tree_snapshot(collection.dir());
    RunResult dry = run_program(collection.dir(), tool_path(), {"--dry-run"}, {});
    EXPECT_EQ(dry.status, GetParam().status);
    EXPECT_EQ(dry.out, GetParam().dry_out);
    EXPECT_EQ(dry.err, GetParam().err);
    EXPECT_EQ(tree_snapshot(collection.dir()), before);
    RunResult run = collection.run();
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().run_out);
    EXPECT_EQ(run.err, GetParam().err);
}

// Two missing videos, one without a thumbnail, a line without a name, and
// temporary files that a killed run left behind, which the dry run leaves.
void arrange_typical(const Collection& c) {
    const std::string list =
        make_collection(c, {"夏祭り.flv", "花火大会.flv", "clip.flv"}, {"花火大会.flv"});
    c.write_list(list + entry_line("gone.flv") + "no title tag on this line\r\n");
    c.write_file("tmp_line.txt", "1\n");
    c.write_file("tmp_list.txt", "stale list\n");
}

void arrange_complete(const Collection& c) {
    make_collection(c, {"a.flv", "b.flv"}, {});
}

void arrange_without_movie(const Collection& c) {
    make_collection(c, {"a.flv", "b.flv"}, {"a.flv", "b.flv"});
    std::filesystem::remove(c.path("movie"));
}

const std::string FESTIVAL = to_cp932("夏祭り.flv");
const std::string FIREWORKS = to_cp932("花火大会.flv");

INSTANTIATE_TEST_SUITE_P(
    Table, EndToEndDryRun,
    testing::Values(
        DryRunCase{
            "typical collection", arrange_typical, 0,
            out(MSG_ENTRY_COUNT, 5) + read_report(FESTIVAL) + read_report(FIREWORKS) +
                out(MSG_VIDEO_MISSING, FIREWORKS) + out(MSG_DRY_RUN_THUMBNAIL, FIREWORKS + ".jpg") +
                out(MSG_DRY_RUN_LINE, 2) + read_report("clip.flv") + read_report("gone.flv") +
                out(MSG_VIDEO_MISSING, "gone.flv") + out(MSG_DRY_RUN_NO_THUMBNAIL) +
                out(MSG_DRY_RUN_LINE, 4) + out(MSG_DRY_RUN_TOTAL, 2) + out(MSG_DRY_RUN_KEEPS),
            out(MSG_LINE_UNREADABLE, 5),
            out(MSG_ENTRY_COUNT, 5) + read_report(FESTIVAL) + missing_report(FIREWORKS) +
                read_report("clip.flv") + missing_report("gone.flv") + rewrite_report({2, 4}, 1)},
        DryRunCase{"nothing missing", arrange_complete, 0,
                   out(MSG_ENTRY_COUNT, 2) + read_report("a.flv") + read_report("b.flv") +
                       out(MSG_LIST_NORMAL) + out(MSG_DRY_RUN_TOTAL, 0),
                   "",
                   out(MSG_ENTRY_COUNT, 2) + read_report("a.flv") + read_report("b.flv") +
                       out(MSG_LIST_NORMAL)},
        DryRunCase{"no movie folder", arrange_without_movie, FAILED, "",
                   failure(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY) +
                       reason_line("movie", Condition::not_found),
                   ""}),
    [](const testing::TestParamInfo<DryRunCase>& info) { return case_name(info.param.what); });

// A folder named in Japanese and with a character that CP932 lacks reaches
// the tool whole, from the command line of either platform, and is entered.
const std::filesystem::path UNICODE_FOLDER(u8"動画コレクション 한");

TEST(EndToEndDirectory, FolderNamedInAnyScriptIsEntered) {
    const Collection collection(UNICODE_FOLDER);
    make_typical_collection(collection);
    RunResult result = run_program(collection.dir().parent_path(), tool_path(),
                                   {"-C", utf8_of(UNICODE_FOLDER)}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, TYPICAL_RUN);
    EXPECT_EQ(collection.list(), entry_line("a.flv") + entry_line("b.flv"));
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

TEST(EndToEndDirectory, EachFolderIsEnteredFromTheOneBefore) {
    const Collection collection(std::filesystem::path("outer") / "inner");
    make_typical_collection(collection);
    const std::filesystem::path start = collection.dir().parent_path().parent_path();
    RunResult result =
        run_program(start, tool_path(), {"-n", "-C", "outer", "--directory", "inner"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, TYPICAL_DRY_RUN);
}

// The name in the message is the display's only: on Windows in CP932, with
// '?' for the character it lacks.
TEST(EndToEndDirectory, FolderThatCannotBeEnteredIsNamed) {
    Collection collection;
    make_typical_collection(collection);
    const std::map<std::string, std::string> before = tree_snapshot(collection.dir());
    RunResult result =
        run_program(collection.dir(), tool_path(), {"-C", utf8_of(UNICODE_FOLDER)}, {});
    const std::string shown = expected_on_this_platform().shows_arguments_in_cp932
                                  ? to_cp932("動画コレクション ") + "?"
                                  : utf8_of(UNICODE_FOLDER);
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, cannot_enter(shown, Condition::not_found));
    EXPECT_EQ(tree_snapshot(collection.dir()), before);
}

// Operands: each names a collection, by its folder or by its list. Two
// typical collections side by side, "one" and "two", below the folder the
// runs start in.
class EndToEndOperands : public testing::Test {
  protected:
    EndToEndOperands() {
        make_typical_collection(one_);
        std::filesystem::copy(one_.dir(), two(), std::filesystem::copy_options::recursive);
    }

    std::filesystem::path start() const { return one_.dir().parent_path(); }
    std::filesystem::path two() const { return start() / "two"; }
    std::string two_list() const { return read_bytes(two() / "qx_flv_list.dat"); }

    static std::string read_bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void expect_tidied(const Collection& collection) const {
        EXPECT_EQ(collection.list(), TIDIED_LIST);
        EXPECT_EQ(collection.top_level(), TIDIED_FILES);
    }

    const std::string TIDIED_LIST = entry_line("a.flv") + entry_line("b.flv");
    const std::string TYPICAL_LIST =
        entry_line("a.flv") + entry_line("gone.flv") + entry_line("b.flv");
    Collection one_{"one"};
};

TEST_F(EndToEndOperands, FolderIsTheCollection) {
    RunResult result = run_program(start(), tool_path(), {"one"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, TYPICAL_RUN);
    expect_tidied(one_);
    EXPECT_EQ(two_list(), TYPICAL_LIST);
}

// As a list dropped onto the program arrives: its full path.
TEST_F(EndToEndOperands, ListNamesItsFolder) {
    RunResult result = run_program(two(), tool_path(), {utf8_of(one_.path("qx_flv_list.dat"))}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, TYPICAL_RUN);
    expect_tidied(one_);
    EXPECT_EQ(two_list(), TYPICAL_LIST);
}

// Each folder is taken from the folder the run started in, not from the
// collection before.
TEST_F(EndToEndOperands, EachCollectionInTurnNamedBeforeItsRun) {
    RunResult result = run_program(start(), tool_path(), {"one", "two"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              out(MSG_COLLECTION, "one") + TYPICAL_RUN + out(MSG_COLLECTION, "two") + TYPICAL_RUN);
    expect_tidied(one_);
    EXPECT_EQ(two_list(), TIDIED_LIST);
}

// The folder's name in the line before its run is the display's: on
// Windows in CP932, as the names are.
TEST_F(EndToEndOperands, FolderIsNamedInTheConsolesCodePage) {
    const std::filesystem::path japanese(u8"動画");
    std::filesystem::copy(two(), start() / japanese, std::filesystem::copy_options::recursive);
    RunResult result = run_program(start(), tool_path(), {utf8_of(japanese), "two"}, {});
    const std::string shown =
        expected_on_this_platform().shows_arguments_in_cp932 ? to_cp932("動画") : utf8_of(japanese);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              out(MSG_COLLECTION, shown) + TYPICAL_RUN + out(MSG_COLLECTION, "two") + TYPICAL_RUN);
}

// A folder given that holds no list is named in full where the run says
// so, and the next operand is run all the same.
TEST_F(EndToEndOperands, FolderWithoutAListIsNamedInFull) {
    const std::filesystem::path japanese(u8"動画");
    std::filesystem::create_directory(start() / japanese);
    RunResult result = run_program(start(), tool_path(), {utf8_of(japanese), "two"}, {});
    EXPECT_EQ(result.status, FAILED);
    EXPECT_EQ(result.err, out(MSG_LIST_MISSING_TO_READ) + looked_in(start() / japanese) +
                              out(MSG_CHECK_DIRECTORY) +
                              reason_line("qx_flv_list.dat", Condition::not_found));
    EXPECT_EQ(two_list(), TIDIED_LIST);
}

// The first fails once its temporary files are made (its backup's name is
// taken by a folder), the second cannot be entered; the third is still run,
// and the first is left as it was, without a temporary file.
TEST_F(EndToEndOperands, FailureInOneCollectionStopsNoOther) {
    std::filesystem::create_directories(one_.path("qx_flv_list.dat.bak/inside"));
    RunResult result = run_program(start(), tool_path(), {"one", "nowhere", "two"}, {});
    EXPECT_EQ(result.status, FAILED);
    EXPECT_EQ(one_.list(), TYPICAL_LIST);
    EXPECT_EQ(one_.top_level(), TIDIED_FILES) << "a temporary file was left";
    EXPECT_NE(result.err.find(out(MSG_BACKUP_FAILED, "qx_flv_list.dat.bak")), std::string::npos);
    EXPECT_TRUE(result.err.ends_with(cannot_enter("nowhere", Condition::not_found))) << result.err;
    EXPECT_TRUE(result.out.ends_with(out(MSG_COLLECTION, "nowhere") + out(MSG_COLLECTION, "two") +
                                     TYPICAL_RUN))
        << result.out;
    EXPECT_EQ(two_list(), TIDIED_LIST);
}

TEST_F(EndToEndOperands, SlashSwitchesWhereThePlatformTakesThem) {
    if (!expected_on_this_platform().takes_slash_switches) {
        GTEST_SKIP() << "a path begins with / here: /n names a folder";
    }
    const std::map<std::string, std::string> before = tree_snapshot(start());
    RunResult dry = run_program(start(), tool_path(), {"/n", "one"}, {});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.out, TYPICAL_DRY_RUN);
    RunResult refused = run_program(start(), tool_path(), {"one", "/x"}, {});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, unknown_option("/x"));
    EXPECT_EQ(tree_snapshot(start()), before);
    ASSERT_EQ(run_program(start(), tool_path(), {"one"}, {}).status, 0);
    RunResult undo = run_program(start(), tool_path(), {"/UNDO", "one"}, {});
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(one_.list(), TYPICAL_LIST);
}

// --undo: the list the last tidy replaced comes back, while the list is
// still what that tidy left.
const std::string UNDO_OF_TYPICAL_RUN = out(MSG_RESTORED_NAME, "gone.flv") +
                                        out(MSG_RESTORED_LINE, 2) + out(MSG_UNDO_DONE) +
                                        out(MSG_THUMBNAILS_BACK, 1);

class EndToEndUndo : public testing::Test {
  protected:
    RunResult undo(std::vector<std::string> options = {}) {
        options.insert(options.begin(), "--undo");
        return run_program(collection_.dir(), tool_path(), options, {});
    }

    // The name of the one folder the last tidy holds its thumbnails in.
    std::string held_folder() const {
        for (const auto& entry :
             std::filesystem::directory_iterator(collection_.path("pic/.qxtidy-removed"))) {
            if (entry.is_directory()) {
                return entry.path().filename().string();
            }
        }
        return "";
    }

    Collection collection_;
};

TEST_F(EndToEndUndo, PutsBackTheListOfTheLastTidyAndKeepsTheOneItReplaces) {
    const std::string list =
        make_collection(collection_, {"a.flv", "gone.flv", "b.flv"}, {"gone.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    const std::string tidied = collection_.list();
    RunResult result = undo();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, UNDO_OF_TYPICAL_RUN);
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), tidied);
    EXPECT_EQ(collection_.thumbnails(),
              (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "gone.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
    // The list that was replaced is the backup: renamed back, the undo is undone.
    std::filesystem::rename(collection_.path("qx_flv_list.dat.bak"),
                            collection_.path("qx_flv_list.dat"));
    EXPECT_EQ(collection_.list(), tidied);
}

// Lines without a name and lines ended by LF alone come back byte for byte.
TEST_F(EndToEndUndo, BringsBackEveryByteOfTheBackup) {
    const std::string list = entry_line("a.flv", "\n") + "no tag\r\n" +
                             entry_line("gone.flv", "\n") + entry_line("b.flv", "");
    collection_.write_list(list);
    collection_.add_video("a.flv");
    collection_.add_video("b.flv");
    ASSERT_EQ(collection_.run().status, 0);
    RunResult result = undo();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              out(MSG_RESTORED_NAME, "gone.flv") + out(MSG_RESTORED_LINE, 3) + out(MSG_UNDO_DONE));
    EXPECT_EQ(collection_.list(), list);
}

TEST_F(EndToEndUndo, AfterASecondTidyPutsBackTheListBeforeIt) {
    make_collection(collection_, {"a.flv", "gone.flv", "b.flv", "late.flv"}, {"gone.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    const std::string after_first = collection_.list();
    std::filesystem::remove(collection_.path("movie/late.flv"));
    ASSERT_EQ(collection_.run().status, 0);
    const std::string after_second = collection_.list();
    RunResult result = undo();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out(MSG_RESTORED_NAME, "late.flv") + out(MSG_RESTORED_LINE, 3) +
                              out(MSG_UNDO_DONE) + out(MSG_THUMBNAILS_BACK, 1));
    EXPECT_EQ(collection_.list(), after_first);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), after_second);
}

TEST_F(EndToEndUndo, DryRunTellsWhatComesBackAndChangesNothing) {
    make_typical_collection(collection_);
    ASSERT_EQ(collection_.run().status, 0);
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult result = undo({"-n"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, out(MSG_RESTORED_NAME, "gone.flv") + out(MSG_RESTORED_LINE, 2) +
                              out(MSG_DRY_RUN_UNDO_TOTAL, 1) +
                              out(MSG_DRY_RUN_THUMBNAIL_BACK, "gone.flv.jpg") +
                              out(MSG_DRY_RUN_UNDO_THUMBNAILS, 1));
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
}

// Undone once, the list holds every line of the backup: a second undo says
// so and changes nothing, and no message advises replacing a file by hand.
TEST_F(EndToEndUndo, SecondUndoIsHarmless) {
    const std::string list =
        make_collection(collection_, {"a.flv", "gone.flv", "b.flv"}, {"gone.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    ASSERT_EQ(undo().status, 0);
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult again = undo();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, out(MSG_ALREADY_UNDONE));
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    EXPECT_EQ(collection_.list(), list);
}

// A thumbnail made again since the tidy is never overwritten: the held one
// stays held, and is named; the rest of the undo is done, and the undo
// fails, saying how many are not back and where they are held.
TEST_F(EndToEndUndo, ThumbnailMadeAgainIsNotOverwritten) {
    const std::string list = make_collection(
        collection_, {"a.flv", "gone.flv", "b.flv", "late.flv"}, {"gone.flv", "late.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    collection_.write_file("pic/gone.flv.jpg", "made again");
    const std::string hold = "pic/.qxtidy-removed/" + held_folder();
    RunResult result = undo();
    EXPECT_EQ(result.status, FAILED);
    EXPECT_NE(result.err.find(out(MSG_THUMBNAIL_STAYS_HELD, hold + "/gone.flv.jpg")),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(
        result.err.ends_with(out(MSG_THUMBNAILS_NOT_BACK, 1) + out(MSG_HOLD_FOLDER_AT, hold)))
        << result.err;
    EXPECT_NE(result.out.find(out(MSG_THUMBNAILS_BACK, 1)), std::string::npos);
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.read_file("pic/gone.flv.jpg"), "made again");
    EXPECT_EQ(collection_.read_file("pic/late.flv.jpg"), "thumbnail");
    EXPECT_EQ(collection_.held(), (std::vector<std::string>{"gone.flv.jpg"}));
}

// Taken back and done again, a tidy leaves what one tidy leaves.
TEST_F(EndToEndUndo, TidyUndoTidyIsOneTidy) {
    const std::vector<std::string> names{"a.flv", "gone.flv", "b.flv"};
    make_collection(collection_, names, {"gone.flv"});
    Collection once;
    make_collection(once, names, {"gone.flv"});
    const RunResult one_tidy = once.run();
    ASSERT_EQ(one_tidy.status, 0);
    ASSERT_EQ(collection_.run().status, 0);
    ASSERT_EQ(undo().status, 0);
    RunResult again = collection_.run();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, one_tidy.out);
    EXPECT_EQ(collection_.list(), once.list());
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), once.read_file("qx_flv_list.dat.bak"));
    EXPECT_EQ(collection_.thumbnails(), once.thumbnails());
    EXPECT_EQ(collection_.held(), once.held());
    EXPECT_EQ(collection_.top_level(), once.top_level());
}

// The tidy after a tidy deletes the earlier one's thumbnails and says, after
// its last line, that the earlier tidy can no longer be undone; the undo
// after it takes back this tidy only.
TEST_F(EndToEndUndo, TidyAfterATidySaysTheEarlierCanNoLongerBeUndone) {
    const std::string list = make_collection(collection_, {"a.flv", "gone.flv", "b.flv", "c.flv"},
                                             {"gone.flv", "c.flv"});
    const RunResult first = collection_.run();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_FALSE(first.out.ends_with(earlier_tidy_deleted(2)));
    std::filesystem::remove(collection_.path("movie/b.flv"));
    const RunResult second = collection_.run();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(second.out.ends_with(rewrite_report({2}) + earlier_tidy_deleted(2))) << second.out;
    EXPECT_EQ(collection_.held(), std::vector<std::string>{"b.flv.jpg"});
    const RunResult undone = undo();
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + entry_line("b.flv"));
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_FALSE(collection_.exists("pic/.qxtidy-removed"));
}

// A hold the user deleted: the list comes back, and the undo says how many
// thumbnails cannot, and where they were held, with a failure status; a
// second undo changes nothing and says so again.
TEST_F(EndToEndUndo, HoldDeletedByTheUserIsNamedWithAFailure) {
    const std::string list = make_collection(
        collection_, {"a.flv", "gone.flv", "b.flv", "late.flv"}, {"gone.flv", "late.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    const std::string hold = "pic/.qxtidy-removed/" + held_folder();
    std::filesystem::remove_all(collection_.path(hold));
    const RunResult result = undo();
    EXPECT_EQ(result.status, FAILED);
    EXPECT_EQ(result.err, out(MSG_THUMBNAILS_NOT_BACK, 2) + out(MSG_HOLD_FOLDER_AT, hold));
    EXPECT_EQ(collection_.list(), list);
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    const RunResult again = undo();
    EXPECT_EQ(again.status, FAILED);
    EXPECT_EQ(again.err, result.err);
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
}

// Refused, and nothing changed: a list with a line added since the tidy, a
// changed line, a backup the list has never been, no backup at all.
struct RefusedUndoCase {
    const char* what;
    void (*arrange)(const Collection&);
    std::string err;
};

class EndToEndRefusedUndo : public testing::TestWithParam<RefusedUndoCase> {};

TEST_P(EndToEndRefusedUndo, ChangesNothingAndSaysWhatToDo) {
    Collection collection;
    make_typical_collection(collection);
    GetParam().arrange(collection);
    const std::map<std::string, std::string> before = tree_snapshot(collection.dir());
    RunResult result = run_program(collection.dir(), tool_path(), {"--undo"}, {});
    EXPECT_EQ(result.status, FAILED);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(tree_snapshot(collection.dir()), before);
}

void tidy(const Collection& c) {
    ASSERT_EQ(c.run().status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndToEndRefusedUndo,
    testing::Values(RefusedUndoCase{"line added after the tidy",
                                    [](const Collection& c) {
                                        tidy(c);
                                        c.write_list(c.list() + entry_line("new.flv"));
                                    },
                                    out(MSG_UNDO_REFUSED)},
                    RefusedUndoCase{"line changed after the tidy",
                                    [](const Collection& c) {
                                        tidy(c);
                                        c.write_list(entry_line("a.flv") + entry_line("B.flv"));
                                    },
                                    out(MSG_UNDO_REFUSED)},
                    RefusedUndoCase{"no backup", [](const Collection&) {}, out(MSG_NO_BACKUP)}),
    [](const testing::TestParamInfo<RefusedUndoCase>& info) { return case_name(info.param.what); });

TEST_F(EndToEndUndo, BackupLikeTheListHasNothingToBringBack) {
    const std::string list = make_collection(collection_, {"a.flv"}, {});
    collection_.write_file("qx_flv_list.dat.bak", list);
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    RunResult result = undo();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, out(MSG_NOTHING_TO_UNDO));
    EXPECT_EQ(tree_snapshot(collection_.dir()), before);
}

// A list that is a symbolic link keeps its place: the backup is beside the
// file it leads to, and the undo puts that file back.
TEST_F(EndToEndUndo, ListThatIsALinkStaysOne) {
    const std::string list = make_collection(collection_, {"a.flv", "gone.flv"}, {"gone.flv"});
    std::filesystem::create_directory(collection_.path("lists"));
    std::filesystem::rename(collection_.path("qx_flv_list.dat"),
                            collection_.path("lists/qx_flv_list.dat"));
    std::error_code error;
    std::filesystem::create_symlink(std::filesystem::path("lists") / "qx_flv_list.dat",
                                    collection_.path("qx_flv_list.dat"), error);
    if (error) {
        GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
    }
    ASSERT_EQ(collection_.run().status, 0);
    RunResult result = undo();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(collection_.path("qx_flv_list.dat")));
    EXPECT_EQ(collection_.read_file("lists/qx_flv_list.dat"), list);
    EXPECT_EQ(collection_.read_file("lists/qx_flv_list.dat.bak"), entry_line("a.flv"));
}

}  // namespace

// The list put back by hand, as the manual describes, and tidied again: the
// thumbnails of the entries it takes out again are in the earlier tidy's
// holding folder, not in pic, and are carried into the new one before that
// one goes, so that the undo brings them back.
TEST_F(EndToEnd, ListPutBackByHandKeepsTheThumbnailsItTakesOutAgain) {
    const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"b.flv", "c.flv"});
    ASSERT_EQ(collection_.run().status, 0);
    std::filesystem::rename(collection_.path("qx_flv_list.dat.bak"),
                            collection_.path("qx_flv_list.dat"));
    RunResult again = collection_.run();
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_NE(again.out.find(format_message(MSG_BACKUP_KEPT, 2, 2)), std::string::npos)
        << again.out;
    EXPECT_EQ(collection_.held(), (std::vector<std::string>{"b.flv.jpg", "c.flv.jpg"}));
    RunResult undo = run_program(collection_.dir(), tool_path(), {"--undo"}, {});
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(),
              (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"}));
}

// On one thread (no thread can start), the first renameat2 is b's move. A
// thumbnail the holding folder cannot take stays in pic, whatever the
// reason, is named and counted, and the last line promises no whole undo.
TEST_F(InjectedFault, ThumbnailThatCannotBeHeldStaysInPic) {
    for (const auto& [error, condition] : {std::pair{"EXDEV", Condition::other_volume},
                                           std::pair{"ENAMETOOLONG", Condition::name_too_long},
                                           std::pair{"EIO", Condition::io_error}}) {
        const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"b.flv", "c.flv"});
        RunResult result = run_with({"-e", "inject=clone3,clone:error=EAGAIN", "-e",
                                     std::string("inject=renameat2:error=") + error + ":when=1"});
        EXPECT_EQ(result.status, 0) << error;
        EXPECT_EQ(result.err,
                  out(MSG_THUMBNAIL_NOT_REMOVED, "b.flv.jpg") + reason_line("b.flv.jpg", condition))
            << error;
        EXPECT_NE(result.out.find(format_message(MSG_BACKUP_KEPT_SOME_STAYED, 2, 1, 1)),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}))
            << error;
        EXPECT_EQ(collection_.held(), std::vector<std::string>{"c.flv.jpg"}) << error;
        RunResult undo = run_program(collection_.dir(), tool_path(), {"--undo"}, {});
        EXPECT_EQ(undo.status, 0) << error;
        EXPECT_EQ(collection_.list(), list) << error;
        EXPECT_EQ(collection_.thumbnails(),
                  (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"}))
            << error;
        for (const char* folder : {"pic", "movie"}) {
            std::filesystem::remove_all(collection_.path(folder));
            std::filesystem::create_directory(collection_.path(folder));
        }
        std::filesystem::remove(collection_.path("qx_flv_list.dat.bak"));
    }
}

// The fifth fsync is the holding folder's, before the list is replaced: the
// moves are not known to be on the disk, so the list stays as it was and the
// thumbnails go back into pic.
TEST_F(InjectedFault, FailedSyncOfTheHoldLeavesTheOldList) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result = run_with({"-e", "inject=fsync:error=EIO:when=5"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.err.rfind(out(MSG_HOLD_SYNC_FAILED) + out(MSG_SOME_ERROR), 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find(out(MSG_THUMBNAILS_PUT_BACK, 1)), std::string::npos) << result.err;
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
}

// How many calls of `call` a trace shows about a thumbnail.
std::size_t thumbnail_calls(const std::string& trace, const std::string& call) {
    std::size_t count = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(call + "(");
        count += at != std::string::npos && (at == 0 || line[at - 1] == ' ') &&
                 line.find(".jpg") != std::string::npos;
    }
    return count;
}

// A file system that refuses RENAME_NOREPLACE with EINVAL (NFS, FUSE 2):
// the first move learns it, by a plain rename that succeeds where the flagged
// one failed, and every later move into the new holding folder is one plain
// rename. A plain retry that fails too is a name the file system refused:
// that thumbnail stays in pic, and nothing is learned from it.
TEST_F(InjectedFault, RefusedNoReplaceIsLearnedOnceAndEachMoveIsOneCall) {
    struct Row {
        std::string what;
        std::vector<std::string> faults;
        std::size_t flagged;
        std::size_t plain;
        std::vector<std::string> stayed;
    };
    for (const Row& row :
         {Row{"refused", {"-e", "inject=renameat2:error=EINVAL"}, 1, 3, {}},
          Row{"first name refused too",
              {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=renameat:error=EINVAL:when=1"},
              2,
              3,
              {"b.flv.jpg"}}}) {
        const std::string list =
            make({"a.flv", "b.flv", "c.flv", "d.flv"}, {"b.flv", "c.flv", "d.flv"});
        const std::filesystem::path trace = collection_.path("trace.txt");
        std::vector<std::string> arguments{
            "-f",
            "-o",
            trace.string(),
            "-e",
            "trace=renameat2,renameat,rename,linkat,link,unlinkat,clone,clone3",
            "-e",
            "inject=clone3,clone:error=EAGAIN"};
        arguments.insert(arguments.end(), row.faults.begin(), row.faults.end());
        LaunchOptions options;
        options.wrapper = under_strace(arguments);
        RunResult result = collection_.run(options);
        EXPECT_EQ(result.status, 0) << row.what;
        std::ifstream traced(trace);
        const std::string calls((std::istreambuf_iterator<char>(traced)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(thumbnail_calls(calls, "renameat2"), row.flagged) << row.what << calls;
        EXPECT_EQ(thumbnail_calls(calls, "renameat"), row.plain) << row.what << calls;
        EXPECT_EQ(thumbnail_calls(calls, "linkat"), 0u) << row.what << calls;
        std::vector<std::string> in_pic{"a.flv.jpg"};
        in_pic.insert(in_pic.end(), row.stayed.begin(), row.stayed.end());
        EXPECT_EQ(collection_.thumbnails(), in_pic) << row.what;
        RunResult undo = run_program(collection_.dir(), tool_path(), {"--undo"}, {});
        EXPECT_EQ(undo.status, 0) << row.what;
        EXPECT_EQ(collection_.list(), list) << row.what;
        EXPECT_EQ(collection_.thumbnails(),
                  (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg", "d.flv.jpg"}))
            << row.what;
        std::filesystem::remove(trace);
        for (const char* folder : {"pic", "movie"}) {
            std::filesystem::remove_all(collection_.path(folder));
            std::filesystem::create_directory(collection_.path(folder));
        }
        std::filesystem::remove(collection_.path("qx_flv_list.dat.bak"));
    }
}
