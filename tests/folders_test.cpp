// SPDX-License-Identifier: MIT
#include "file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "collection.h"
#include "system_error.h"
#include "test_platform.h"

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

// What says that a share or its disk did not answer, on either platform,
// and what says something of the name instead.
TEST(Folders, ShareThatDoesNotAnswerIsToldFromAnErrorAboutTheName) {
    struct Case {
        Condition condition;
        bool no_answer;
    };
    for (const Case& error :
         {Case{Condition::io_error, true}, Case{Condition::stale, true},
          Case{Condition::not_found, false}, Case{Condition::path_not_found, false},
          Case{Condition::access_denied, false}, Case{Condition::no_space, false},
          Case{Condition::not_a_directory, false}}) {
        SCOPED_TRACE(static_cast<int>(error.condition));
        EXPECT_EQ(platform::is_no_answer(system_error(error.condition)), error.no_answer);
    }
}

}  // namespace
