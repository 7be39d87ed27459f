// SPDX-License-Identifier: MIT
#include "file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "collection.h"

namespace {

// Messages name a folder opened inside another by both names, as the user
// would find it from where the run started.
TEST(Folders, FolderOpenedInsideAnotherIsCalledByBothNames) {
    Collection collection;
    platform::DiskFileSystem disk;
    std::filesystem::create_directories(collection.path("pic/.qxtidy-removed/tidy"));
    const std::string pic_name = collection.path("pic").string();
    const platform::Result<platform::Directory> pic = disk.open_directory(pic_name.c_str());
    ASSERT_TRUE(pic);
    const platform::Result<platform::Directory> root =
        disk.open_directory_in(*pic, ".qxtidy-removed");
    ASSERT_TRUE(root);
    const platform::Result<platform::Directory> held = disk.open_directory_in(*root, "tidy");
    ASSERT_TRUE(held);
    EXPECT_EQ(pic->path(), pic_name);
    EXPECT_EQ(held->path(), pic_name + "/.qxtidy-removed/tidy");
}

// The error comes back with the answer of the call that failed.
TEST(Folders, FailedOpenSaysWhy) {
    Collection collection;
    platform::DiskFileSystem disk;
    std::filesystem::create_directories(collection.path("pic"));
    const platform::Result<platform::Directory> pic =
        disk.open_directory(collection.path("pic").string().c_str());
    ASSERT_TRUE(pic);
    const platform::Result<platform::Directory> absent = disk.open_directory_in(*pic, "absent");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(platform::is_not_there(absent.error()));
}

// When a file was last written, as the system keeps it, on the clock that
// now() reads; a name nothing has is not there.
TEST(Files, ModifiedTimeIsWhenTheFileWasLastWritten) {
    using namespace std::chrono;
    Collection collection;
    platform::DiskFileSystem disk;
    collection.write_file("tmp_lock.txt", "");
    const sys_seconds written = sys_days{year{2026} / December / 21} + hours{9} + seconds{7};
    std::filesystem::last_write_time(collection.path("tmp_lock.txt"),
                                     file_clock::from_sys(written));
    const std::string name = collection.path("tmp_lock.txt").string();
    const platform::Result<system_clock::time_point> found = disk.modified_time(name.c_str());
    ASSERT_TRUE(found.ok()) << platform::error_text(found.error());
    EXPECT_EQ(floor<seconds>(*found), written);
    EXPECT_LT(*found, disk.now());

    const std::string absent = collection.path("absent.txt").string();
    const platform::Result<system_clock::time_point> none = disk.modified_time(absent.c_str());
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(platform::is_not_there(none.error()));
}

}  // namespace
