// SPDX-License-Identifier: MIT
// The type of the file system a folder lies on, as /proc/self/mountinfo
// names the mount of its device.
#include <gtest/gtest.h>

#include "file_system.h"

namespace {

std::string type_of(const char* folder) {
    platform::DiskFileSystem disk;
    platform::Result<platform::Directory> directory = disk.open_directory(folder);
    EXPECT_TRUE(directory.ok()) << folder;
    return directory ? disk.file_system_type(*directory) : std::string();
}

TEST(FileSystemType, NamesTheMountOfTheFoldersDevice) {
    EXPECT_EQ(type_of("/proc"), "proc");
    EXPECT_EQ(type_of("/proc/self"), "proc");
    EXPECT_NE(type_of("/"), "");
    EXPECT_NE(type_of("/"), "proc");
}

}  // namespace
