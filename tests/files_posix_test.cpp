// SPDX-License-Identifier: MIT
// The files, file copies and locks of the POSIX seam: a call that fails
// gives the error of the system call that failed, and one whose answer is
// "nothing there" or "taken" is no failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "arguments.h"
#include "collection.h"
#include "file_copies.h"
#include "files.h"
#include "locks.h"

namespace {

// Each row makes one call on a path set up to fail in a known way and keeps only the error it
// gave. The calls run while the table is being built, in row order, so the loop below only
// compares codes.
TEST(FilesPosix, AFailedCallGivesTheSystemsError) {
    const Collection collection;
    collection.write_file("list", "bytes");
    const std::string absent = collection.path("absent").string();
    const std::string folder = collection.path("movie").string();
    const std::string file = collection.path("list").string();
    const std::string nowhere = collection.path("nowhere").string();
    // Creating a link does not need its target, so this one dangles. `absent` must stay uncreated,
    // since the ENOENT rows depend on it.
    std::filesystem::create_symlink(absent, nowhere);
    const struct {
        const char* call;
        platform::SystemError error;
        std::uint32_t expected;
    } cases[] = {
        {"open_for_reading, nothing there", platform::open_for_reading(absent.c_str()).error(),
         ENOENT},
        // A folder opens, but only a regular file is read: no call failed.
        {"open_for_reading, a folder", platform::open_for_reading(folder.c_str()).error(), 0},
        {"open_for_writing, nothing there", platform::open_for_writing(absent.c_str()).error(),
         ENOENT},
        {"open_for_writing, a folder", platform::open_for_writing(folder.c_str()).error(), EISDIR},
        {"replace_file, nothing to put there",
         platform::replace_file(absent.c_str(), file.c_str()).error(), ENOENT},
        {"link_file, the name taken", platform::link_file(file.c_str(), folder.c_str()).error(),
         EEXIST},
        {"create_new, the name taken", platform::create_new(file.c_str(), nullptr).error(), EEXIST},
        {"can_be_replaced, a folder", platform::can_be_replaced(folder.c_str()).error(), EISDIR},
        {"replaced_path, a link that leads nowhere",
         platform::replaced_path(nowhere.c_str()).error(), ENOENT},
        {"open_locked, nothing there", platform::open_locked(absent.c_str(), true).error(), ENOENT},
        {"change_directory, a file", platform::change_directory(file).error(), ENOTDIR},
    };
    // EXPECT rather than ASSERT lets a wrong row be reported by its `call` text without hiding the
    // rows after it.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code, c.expected) << c.call;
    }
    // The failed replace, link and create rows all name this file, and none of them may have
    // changed its bytes.
    EXPECT_EQ(collection.read_file("list"), "bytes");
}

// The same absent path gives ENOENT when opened in the test above, but here the state the caller
// wants already holds, so both calls succeed.
TEST(FilesPosix, NothingThereIsNoFailure) {
    const Collection collection;
    const std::string absent = collection.path("absent").string();
    EXPECT_TRUE(platform::remove_file(absent.c_str()).ok());
    EXPECT_TRUE(platform::can_be_replaced(absent.c_str()).ok());
}

TEST(FilesPosix, MadeLockKeepsEveryOtherRunOut) {
    const Collection collection;
    const std::string name = collection.path("lock").string();
    platform::Result<std::optional<platform::File>> lock =
        platform::create_locked(name.c_str(), "held\n");
    ASSERT_TRUE(lock.ok());
    // The result has two layers: an error means a call failed, while success with an empty
    // optional means the name was taken. ASSERT stops here because `**lock` below needs a file.
    ASSERT_TRUE(lock->has_value());
    const platform::Result<std::optional<platform::File>> other =
        platform::create_locked(name.c_str(), "other\n");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->has_value());
    // A shared request is refused too, which it would not be if the holder had only a shared lock.
    for (const bool exclusive : {true, false}) {
        const platform::Result<platform::OpenedLock> taken =
            platform::open_locked(name.c_str(), exclusive);
        ASSERT_TRUE(taken.ok()) << exclusive;
        EXPECT_EQ(taken->locking, platform::Locking::taken) << exclusive;
        EXPECT_FALSE(taken->file.has_value()) << exclusive;
    }
    // The losing `create_locked` must not have written "other\n" over the holder's text.
    EXPECT_EQ(collection.read_file("lock"), "held\n");
    // `lock` has stayed in scope until here, so the file is removed by its holder.
    EXPECT_TRUE(platform::remove_locked(name.c_str(), **lock).ok());
    EXPECT_FALSE(collection.exists("lock"));
}

}  // namespace
