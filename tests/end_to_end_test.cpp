// SPDX-License-Identifier: MIT
// Runs the built tool in temporary collections and compares every byte it
// prints and leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "collection.h"
#include "expected_output.h"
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

RunOptions merged_output() {
    RunOptions options;
    options.merge_output = true;
    return options;
}

RunOptions file_size_limit(long long bytes) {
    RunOptions options;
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
                              rewrite_report({2}));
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
                              read_report("c.flv") + rewrite_report({4}));
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + unreadable + "\r\n" + entry_line("c.flv"));
}

TEST_F(EndToEnd, StaleTemporaryFilesHaveNoInfluence) {
    const std::string list = make({"a.flv", "b.flv", "c.flv"}, {"c.flv"});
    collection_.write_file("tmp_line.txt", "1\n2\n");
    collection_.write_file("tmp_list.txt", "stale list\n");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv") + entry_line("b.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES);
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

TEST_F(EndToEnd, ArgumentsAreIgnored) {
    make({"a.flv", "b.flv"}, {"a.flv"});
    RunResult result = run_program(collection_.dir(), tool_path(), {"b.flv", "an operand"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("b.flv"));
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
                              rewrite_report({2, 3}));
    EXPECT_EQ(collection_.list(), kept);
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
    EXPECT_EQ(collection_.list(), entry_line("kept.flv"));
    EXPECT_TRUE(collection_.exists("x.flv.jpg"));
    EXPECT_TRUE(collection_.exists("pic/sub/x.flv.jpg"));
    EXPECT_EQ(collection_.read_file("pic/a"), "a file whose streams a colon would name");
}

using table_cases::PrintTo;

struct FailureCase {
    const char* what;
    void (*arrange)(const Collection&);
    std::string err;
};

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
    EXPECT_EQ(result.err, GetParam().err);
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
                    failure(MSG_LIST_MISSING, MSG_CHECK_DIRECTORY) +
                        reason_line("qx_flv_list.dat", Condition::not_found)},
        FailureCase{
            "list is a directory",
            [](const Collection& c) {
                std::filesystem::remove(c.path("qx_flv_list.dat"));
                std::filesystem::create_directory(c.path("qx_flv_list.dat"));
            },
            failure(MSG_LIST_UNOPENABLE, MSG_SOME_ERROR) + not_a_file_line("qx_flv_list.dat")},
        FailureCase{"no movie folder",
                    [](const Collection& c) { std::filesystem::remove(c.path("movie")); },
                    failure(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY) +
                        reason_line("movie", Condition::not_found)},
        FailureCase{"movie is a file",
                    [](const Collection& c) {
                        std::filesystem::remove(c.path("movie"));
                        c.write_file("movie", "");
                    },
                    failure(MSG_MOVIE_MISSING, MSG_CHECK_DIRECTORY) +
                        reason_line("movie", Condition::not_a_directory)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return case_name(info.param.what); });

TEST_F(EndToEnd, TagInsideThePrefixEndsTheRunWithTheListUntouched) {
    const std::string list = entry_line("a.flv") + "ab</title>\n" + entry_line("b.flv");
    collection_.write_list(list);
    collection_.add_video("a.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out, out(MSG_ENTRY_COUNT, 3) + read_report("a.flv"));
    EXPECT_EQ(result.err, failure(MSG_NAME_TOO_LONG, MSG_LOW_MEMORY) + out(MSG_TAG_IN_PREFIX, 2));
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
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
    EXPECT_EQ(result.err, out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                              reason_line("tmp_list.txt", Condition::file_too_large));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
}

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
        RunOptions options;
        options.wrapper = under_strace(arguments);
        return collection_.run(options);
    }
};

// The first rename is the backup's, the second the new list's.
TEST_F(InjectedFault, FailedRenameLeavesTheOldListAndItsBackup) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result = run_with({"-e", "inject=rename,renameat,renameat2:error=EIO:when=2"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out.find(out(MSG_DONE)), std::string::npos);
    EXPECT_EQ(result.err, out(MSG_REPLACE_FAILED) + out(MSG_SOME_ERROR) +
                              reason_line("qx_flv_list.dat", Condition::io_error));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
    // The backup is now another name of the list itself, which the next
    // backup's rename leaves alone: the next run must still clean up.
    ASSERT_EQ(collection_.run().status, 0);
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// Without its backup the list is not replaced, and an earlier backup stays.
TEST_F(InjectedFault, BackupThatCannotBeMadeKeepsTheListAndTheEarlierBackup) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    collection_.write_file("qx_flv_list.dat.bak", "an earlier backup");
    for (const char* fault : {"inject=rename,renameat,renameat2:error=EIO:when=1",
                              "inject=link,linkat:error=EIO", "inject=fsync:error=EIO:when=2"}) {
        RunResult result = run_with({"-e", fault});
        EXPECT_EQ(result.status, expected_on_this_platform().failure_status) << fault;
        EXPECT_EQ(result.err, out(MSG_BACKUP_FAILED, "qx_flv_list.dat.bak") + out(MSG_SOME_ERROR) +
                                  reason_line("qx_flv_list.dat.bak", Condition::io_error))
            << fault;
        EXPECT_EQ(collection_.list(), list) << fault;
        EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << fault;
    }
    // Only the sync after the backup's rename failed: the backup was made.
    EXPECT_EQ(collection_.read_file("qx_flv_list.dat.bak"), list);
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

TEST_F(InjectedFault, FailedSyncOfTheNewListLeavesTheOldList) {
    const std::string list = make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result = run_with({"-e", "inject=fsync:error=EIO"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.err, out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                              reason_line("tmp_list.txt", Condition::io_error));
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.top_level(), COLLECTION_FILES) << "a temporary file was left";
}

// The third fsync is the directory's after the list's rename (the first is
// the new list's, the second the directory's after the backup's rename): the
// new list is in place, but not known to be on the disk, and that is no
// success.
TEST_F(InjectedFault, FailedSyncOfTheDirectoryIsAFailureWithTheNewListInPlace) {
    make({"a.flv", "b.flv"}, {"b.flv"});
    RunResult result = run_with({"-e", "inject=fsync:error=EIO:when=3"});
    EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
    EXPECT_EQ(result.out.find(out(MSG_DONE)), std::string::npos);
    EXPECT_EQ(result.err, out(MSG_SYNC_FAILED) + out(MSG_SOME_ERROR) +
                              reason_line("qx_flv_list.dat", Condition::io_error));
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.top_level(), TIDIED_FILES) << "a temporary file was left";
}

// b.flv is not in the listing, so it is looked for on its own, and the
// system cannot tell.
TEST_F(InjectedFault, UncertainExistenceKeepsTheEntryAndItsThumbnail) {
    make({"a.flv", "b.flv", "c.flv"}, {"a.flv", "b.flv"});
    RunResult result = run_with({"-P", "b.flv", "-e", "inject=openat:error=EIO"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, out(MSG_VIDEO_UNCERTAIN, "b.flv"));
    EXPECT_EQ(collection_.list(), entry_line("b.flv") + entry_line("c.flv"));
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"b.flv.jpg", "c.flv.jpg"}));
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
    RunOptions options;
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
    RunOptions options;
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
    EXPECT_EQ(result.err, out(MSG_WRITE_FAILED, "tmp_list.txt") + out(MSG_SOME_ERROR) +
                              reason_line("tmp_list.txt", Condition::no_space));
    EXPECT_EQ(collection_.read_file("after/qx_flv_list.dat"), list);
    EXPECT_FALSE(collection_.exists("after/tmp_list.txt"));
}

// The command line. Each case runs in the same collection: a.flv, gone.flv,
// whose video is missing and whose thumbnail is there, and b.flv.

void make_typical_collection(const Collection& collection) {
    make_collection(collection, {"a.flv", "gone.flv", "b.flv"}, {"gone.flv"});
}

const std::string TYPICAL_RUN = out(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                                missing_report("gone.flv") + read_report("b.flv") +
                                rewrite_report({2});

const std::string TYPICAL_DRY_RUN =
    out(MSG_ENTRY_COUNT, 3) + read_report("a.flv") + read_report("gone.flv") +
    out(MSG_VIDEO_MISSING, "gone.flv") + out(MSG_DRY_RUN_THUMBNAIL, "gone.flv.jpg") +
    out(MSG_DRY_RUN_LINE, 2) + read_report("b.flv") + out(MSG_DRY_RUN_TOTAL, 1);

const std::string USAGE = out(MSG_USAGE);
const std::string VERSION = "qxtidy " QXTIDY_VERSION "\n";

std::string unknown_option(std::string_view option) {
    return out(MSG_UNKNOWN_OPTION, option) + out(MSG_SEE_HELP);
}

std::string directory_needed(std::string_view option) {
    return out(MSG_DIRECTORY_NEEDED, option) + out(MSG_SEE_HELP);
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
                    {"clip.flv", "--dry"},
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
        CommandCase{"double dash ends the options",
                    {"--", "-n", "--help", "/?"},
                    0,
                    TYPICAL_RUN,
                    "",
                    Outcome::tidied},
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
                    unknown_option("--dry-run=yes"),
                    Outcome::untouched},
        CommandCase{
            "ambiguous abbreviation", {"--d"}, 2, "", unknown_option("--d"), Outcome::untouched},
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
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (expected_on_this_platform().slash_question_mark_is_help) {
        EXPECT_EQ(result.out, USAGE);
        EXPECT_EQ(tree_snapshot(collection.dir()), before);
    } else {
        EXPECT_EQ(result.out, TYPICAL_RUN);
    }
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
                out(MSG_DRY_RUN_LINE, 4) + out(MSG_DRY_RUN_TOTAL, 2),
            out(MSG_LINE_UNREADABLE, 5),
            out(MSG_ENTRY_COUNT, 5) + read_report(FESTIVAL) + missing_report(FIREWORKS) +
                read_report("clip.flv") + missing_report("gone.flv") + rewrite_report({2, 4})},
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

}  // namespace
