// SPDX-License-Identifier: MIT
// The files, file copies and locks of the POSIX seam: a call that fails
// gives the error of the system call that failed, and one whose answer is
// "nothing there" or "taken" is no failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "arguments.h"
#include "collection.h"
#include "file_copies.h"
#include "files.h"
#include "locks.h"

namespace {

TEST(FilesPosix, AFailedCallGivesTheSystemsError) {
    const Collection collection;
    collection.write_file("list", "bytes");
    const std::string absent = collection.path("absent").string();
    const std::string folder = collection.path("movie").string();
    const std::string file = collection.path("list").string();
    const std::string nowhere = collection.path("nowhere").string();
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
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code, c.expected) << c.call;
    }
    EXPECT_EQ(collection.read_file("list"), "bytes");
}

// The look open_for_reading takes at the file's kind is handed on: its
// identity and its owner and mode as the file was opened, which a file made
// like it takes without a look of its own.
TEST(FilesPosix, OpenForReadingHandsOnWhatItSaw) {
    const Collection collection;
    collection.write_file("list", "bytes");
    const std::string list = collection.path("list").string();
    ASSERT_EQ(chmod(list.c_str(), 0640), 0);
    platform::Result<platform::File> opened = platform::open_for_reading(list.c_str());
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened->seen_at_open().has_value());
    EXPECT_EQ(*opened->seen_at_open(), *platform::identity(*opened));
    ASSERT_TRUE(opened->access_at_open().has_value());
    EXPECT_EQ(opened->access_at_open()->mode, 0640u);
    EXPECT_EQ(opened->access_at_open()->owner, getuid());
    // Changed after the open, the list's mode is not what a copy of the
    // list as it was read is to have.
    ASSERT_EQ(chmod(list.c_str(), 0600), 0);
    const std::string copy = collection.path("copy").string();
    platform::Result<platform::File> made = platform::create_new(copy.c_str(), &*opened);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(platform::mode_of(*made), 0640u);
    EXPECT_EQ(platform::mode_asked(*made, *opened), 0640u);
    EXPECT_TRUE(platform::copy_owner(*made, *opened).owner);
}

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
    ASSERT_TRUE(lock->has_value());
    const platform::Result<std::optional<platform::File>> other =
        platform::create_locked(name.c_str(), "other\n");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->has_value());
    for (const bool exclusive : {true, false}) {
        const platform::Result<platform::OpenedLock> taken =
            platform::open_locked(name.c_str(), exclusive);
        ASSERT_TRUE(taken.ok()) << exclusive;
        EXPECT_EQ(taken->locking, platform::Locking::taken) << exclusive;
        EXPECT_FALSE(taken->file.has_value()) << exclusive;
    }
    EXPECT_EQ(collection.read_file("lock"), "held\n");
    EXPECT_TRUE(platform::remove_locked(name.c_str(), **lock).ok());
    EXPECT_FALSE(collection.exists("lock"));
}

}  // namespace
