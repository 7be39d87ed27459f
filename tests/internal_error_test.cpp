// SPDX-License-Identifier: MIT
#include "internal_error.h"

#include <memory>

#include <gtest/gtest.h>

#include "arguments.h"
#include "collection.h"
#include "commit/commit.h"
#include "commit/lock.h"
#include "commit/replacement.h"
#include "commit/temporary_file.h"
#include "file_system.h"
#include "list_reader.h"
#include "messages.h"

namespace {

// A pattern that matches `bytes` as they are, CP932 ones included, whose
// second bytes can be the pattern's own characters.
std::string literally(std::string_view bytes) {
    // Goes byte by byte and puts a backslash before each character special to a pattern, so
    // "driver.cpp:42" becomes "driver\.cpp:42".
    std::string pattern;
    for (const char byte : bytes) {
        if (std::string_view(".[]()*+?{}|^$\\").find(byte) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += byte;
    }
    return pattern;
}

// What standard error ends with: the place of the fault and what it was.
std::string says(std::string_view file, std::string_view what) {
    // The ".*" stands for the line number, so the code in the named file can shift without
    // breaking the table. The file and the text go in unescaped, so a dot in them matches any
    // character.
    return std::string(file) + ":.*: " + std::string(what) + "\n";
}

// One path has forward slashes and the other backslashes; both must be cut down to the bare file
// name, as in "driver.cpp:42".
TEST(InternalError, AbortsWithItsMessageNamingTheFileTheLineAndWhat) {
    EXPECT_DEATH(bug("the test's own", "/build/src/driver.cpp", 42),
                 literally(format_message(MSG_INTERNAL_ERROR, "driver.cpp:42: the test's own")));
    EXPECT_DEATH(bug("its own", "C:\\qxtidy\\src\\driver.cpp", 7),
                 literally(format_message(MSG_INTERNAL_ERROR, "driver.cpp:7: its own")));
}

TEST(InternalError, NamesTheFileAndLineOfItsCall) {
    // The number is that of the line right after this one, so the call must stay directly below.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(QXTIDY_BUG("here"),
                 "internal_error_test.cpp:" + std::to_string(line) + ": here\n");
}

// Calls that the code never makes, each of which went on with an empty
// optional before.
struct MisuseCase {
    const char* what;
    // Run in the child process of the death test, so a change of directory or an aborted run there
    // leaves the test process as it was.
    void (*misuse)(const Collection& collection);
    std::string said;
};

class Misuse : public testing::TestWithParam<MisuseCase> {};

// A misuse passes only if it ends the process with the expected text. One that returns, even
// through a failed ASSERT_TRUE in its setup, fails the test.
TEST_P(Misuse, StopsTheRunWithAnInternalError) {
    const Collection collection;
    // The list has a single entry, enough for the misuses that read and replace it.
    collection.write_list(entry_line("a.flv"));
    EXPECT_DEATH(GetParam().misuse(collection), GetParam().said);
}

void name_after_disown(const Collection& collection) {
    collection.write_file("scratch", "");
    // On the heap, where GCC's optimizer does not take the name it sees
    // given away for one that may be read uninitialized.
    platform::DiskFileSystem disk;
    const auto scratch = std::make_unique<TemporaryFile>(disk, collection.path("scratch").string());
    scratch->disown();
    // The result is dropped because the call itself has to abort. The cast keeps the compiler from
    // warning about an unused value.
    static_cast<void>(scratch->name());
}

void rewrite_twice(const Collection& collection) {
    // The reader, the lock and the replacement are given no folder, so the collection has to be
    // the current one.
    ASSERT_TRUE(platform::change_directory(collection.dir().string()).ok());
    platform::DiskFileSystem disk;
    ListReader reader{disk};
    count_list_lines(reader);
    // Declared ahead of the replacement, which is given it, so that it is destroyed after it.
    const RunLock lock(disk, RunLock::Use::change);
    ListReplacement replacement(disk, lock, RunOptions{},
                                check_list_before_changes(disk, reader.identity, false),
                                reader.identity, reader.content, "", true, nullptr, std::nullopt);
    // With no line numbers to read, no entry is dropped. The first rewrite has to succeed, since
    // the abort expected is the second one's.
    ByteReader no_lines("");
    replacement.rewrite(no_lines);
    replacement.rewrite(no_lines);
}

void hold_after_commit(const Collection& collection) {
    ASSERT_TRUE(platform::change_directory(collection.dir().string()).ok());
    platform::DiskFileSystem disk;
    ListReader reader{disk};
    count_list_lines(reader);
    const RunLock lock(disk, RunLock::Use::change);
    ListReplacement replacement(disk, lock, RunOptions{},
                                check_list_before_changes(disk, reader.identity, false),
                                reader.identity, reader.content, "", true, nullptr, std::nullopt);
    ByteReader no_lines("");
    replacement.rewrite(no_lines);
    // The rewrite above has already replaced the list, which is what makes this question a misuse.
    static_cast<void>(replacement.holding_folder());
}

// Needs no list, lock or change of directory: pic is opened by its full path and the hold is
// rolled back without having taken a thumbnail.
void held_after_roll_back(const Collection& collection) {
    platform::DiskFileSystem disk;
    const platform::Result<platform::Directory> pic =
        disk.open_directory(collection.path("pic").string().c_str());
    HeldThumbnails held(disk, *pic, "tidy");
    held.roll_back();
    static_cast<void>(held.folder());
}

using table_cases::PrintTo;

// Each row pairs a misuse with the file that raises the error, which can be a header, and its
// exact wording. Moving a check to another file or rewording it means changing its row.
INSTANTIATE_TEST_SUITE_P(
    Table, Misuse,
    testing::Values(
        MisuseCase{"temporary file named after it was given away", name_after_disown,
                   says("temporary_file.h", "the name of a temporary file given away")},
        MisuseCase{"list rewritten twice", rewrite_twice,
                   says("replacement.cpp", "rewrite after the list was replaced")},
        MisuseCase{"holding folder asked for after the commit", hold_after_commit,
                   says("replacement.cpp", "holding_folder after the list was replaced")},
        MisuseCase{"held thumbnails' folder after the roll back", held_after_roll_back,
                   says("holds.cpp", "a holding folder asked for after it was rolled back")}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return case_name(info.param.what); });

}  // namespace
