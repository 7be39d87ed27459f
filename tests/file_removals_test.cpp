// SPDX-License-Identifier: MIT
#include "file_removals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection.h"
#include "file_system.h"

namespace {

// 200 names: most are files, every seventh is not there, and every
// thirtieth leads through a file (`stays/x`: ENOTDIR), which no removal can take:
// each file goes, and each failure is reported once, in the order of the
// names, whichever thread made it and however many could start.
TEST(FileRemovals, RemovesEveryFileAndReportsEachFailureInOrder) {
    for (std::size_t threads : {0, 1, 16}) {
        Collection collection;
        std::vector<std::string> names;
        std::vector<std::size_t> failing;
        for (std::size_t i = 0; i < 200; ++i) {
            if (i % 30 == 29) {
                names.push_back("stays/x");
                failing.push_back(i);
                continue;
            }
            names.push_back(std::to_string(i) + ".jpg");
            if (i % 7 != 6) {
                collection.write_file("pic/" + names.back(), "thumbnail");
            }
        }
        collection.write_file("pic/stays", "not in the names");
        platform::DiskFileSystem disk;
        platform::Result<platform::Directory> pic =
            disk.open_directory(collection.path("pic").string().c_str());
        ASSERT_TRUE(pic);
        const std::vector<FailedRemoval> failed = remove_files_in(disk, *pic, names, threads);
        std::vector<std::size_t> reported;
        for (const FailedRemoval& failure : failed) {
            reported.push_back(failure.index);
            EXPECT_NE(failure.reason.code, 0u);
        }
        EXPECT_EQ(reported, failing) << threads << " threads";
        EXPECT_EQ(collection.thumbnails(), std::vector<std::string>{"stays"})
            << threads << " threads";
    }
}

}  // namespace
