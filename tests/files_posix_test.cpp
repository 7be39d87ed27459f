// SPDX-License-Identifier: MIT
// The files, file copies and locks of the POSIX seam: a call that fails
// gives the error of the system call that failed, and one whose answer is
// "nothing there" or "taken" is no failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The look open_for_reading takes at the file's kind is handed on: its
// identity, its owner and mode and its names as the file was opened, which
// a file made like it, a mode read back and the list's count take without
// a look of their own.
TEST(FilesPosix, OpenForReadingHandsOnWhatItSaw) {
    const Collection collection;
    collection.write_file("list", "bytes");
    const std::string list = collection.path("list").string();
    ASSERT_EQ(chmod(list.c_str(), 0640), 0);
    const std::string other_name = collection.path("other name").string();
    ASSERT_EQ(link(list.c_str(), other_name.c_str()), 0);
    platform::Result<platform::File> opened = platform::open_for_reading(list.c_str());
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened->seen_at_open().has_value());
    EXPECT_EQ(*opened->seen_at_open(), *platform::identity(*opened));
    ASSERT_TRUE(opened->access_at_open().has_value());
    EXPECT_EQ(opened->access_at_open()->mode, 0640u);
    EXPECT_EQ(opened->access_at_open()->owner, getuid());
    EXPECT_EQ(opened->names_at_open(), 2u);
    // A name taken away since is counted only by a look now.
    ASSERT_EQ(unlink(other_name.c_str()), 0);
    EXPECT_EQ(platform::name_count(*opened), 1u);
    // Changed after the open, the list's mode is not what a copy of the
    // list as it was read is to have, nor what its open read back.
    ASSERT_EQ(chmod(list.c_str(), 0600), 0);
    EXPECT_EQ(platform::mode_of(*opened), 0640u);
    const std::string copy = collection.path("copy").string();
    platform::Result<platform::File> made = platform::create_new(copy.c_str(), &*opened);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(platform::mode_of(*made), 0640u);
    EXPECT_EQ(platform::mode_asked(*made, *opened), 0640u);
    EXPECT_TRUE(platform::copy_owner(*made, *opened).owner);
}

// A file made like the list carries what its making read of the list and
// the look at itself after its mode was given, for the steps that give it
// the rest: its identity, its owner, and the list's access control list as
// it was then, which is the one copied.
TEST(FilesPosix, FileMadeLikeTheListCarriesWhatItsMakingSaw) {
    const Collection collection;
    collection.write_file("list", "bytes");
    const std::string list = collection.path("list").string();
    ASSERT_EQ(chmod(list.c_str(), 0640), 0);
    // rw for the owner, r for the group and its mask, nothing for others.
    const std::string acl{
        "\x02\0\0\0"
        "\x01\0\x06\0\xff\xff\xff\xff"
        "\x04\0\x04\0\xff\xff\xff\xff"
        "\x10\0\x04\0\xff\xff\xff\xff"
        "\x20\0\0\0\xff\xff\xff\xff",
        36};
    const bool acls =
        setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    platform::Result<platform::File> opened = platform::open_for_reading(list.c_str());
    ASSERT_TRUE(opened.ok());
    const std::string copy = collection.path("copy").string();
    platform::Result<platform::File> made = platform::create_new(copy.c_str(), &*opened);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(made->made_like().has_value());
    const platform::MadeLike& seen = *made->made_like();
    EXPECT_EQ(seen.mode, 0640u);
    EXPECT_EQ(seen.made.mode, 0640u);
    EXPECT_EQ(seen.made.owner, getuid());
    EXPECT_EQ(seen.made.group, getgid());
    ASSERT_TRUE(made->seen_at_open().has_value());
    EXPECT_EQ(*made->seen_at_open(), *platform::identity(*made));
    EXPECT_EQ(seen.access_list.has_value(), acls);
    if (acls) {
        EXPECT_EQ(seen.access_list, acl);
        // The list's own, changed after the making, is not the one copied.
        ASSERT_EQ(chmod(list.c_str(), 0600), 0);
        EXPECT_TRUE(platform::copy_extended_attributes(*made, *opened).empty());
        std::string copied(64, '\0');
        const ssize_t size =
            getxattr(copy.c_str(), "system.posix_acl_access", copied.data(), copied.size());
        ASSERT_GE(size, 0);
        copied.resize(static_cast<std::size_t>(size));
        EXPECT_EQ(copied, acl);
    }
    EXPECT_TRUE(platform::copy_owner(*made, *opened).owner);
    EXPECT_EQ(platform::mode_asked(*made, *opened), 0640u);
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
