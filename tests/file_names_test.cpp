// SPDX-License-Identifier: MIT
#include "file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "text_conversion.h"

namespace {

struct PathCase {
    std::string path;
    // Where names are bytes (POSIX), and on Windows, where '\\' separates
    // too and ':' leads onto a drive or into a stream.
    bool leaves_on_posix;
    bool leaves_on_windows;
};

TEST(LeavesDirectory, OnlyPathsThatStayBelowAreLookedUp) {
    const PathCase cases[] = {
        {"", true, true},
        {"/x.flv", true, true},
        {"..", true, true},
        {"../x.flv", true, true},
        {"sub/..", true, true},
        {"sub/../../x.flv", true, true},
        {"sub/x.flv", false, false},
        {"sub/..x/x.flv", false, false},
        {".../x.flv", false, false},
        {"\\x.flv", false, true},
        {"sub\\..\\x.flv", false, true},
        {"C:x.flv", false, true},
        {"sub/x.flv:stream", false, true},
    };
    for (const PathCase& c : cases) {
        const bool leaves = platform::names_are_bytes ? c.leaves_on_posix : c.leaves_on_windows;
        EXPECT_EQ(leaves_directory(c.path), leaves) << c.path;
    }
}

// No spelling of a plain name, nor of a path, can cut it short or, for a
// plain name, make it a path.
TEST(Readings, HoldNoPathSyntaxAndNoNul) {
    EXPECT_TRUE(name_readings("a/b.flv").empty());
    EXPECT_TRUE(name_readings(std::string("a\0b", 3)).empty());
    EXPECT_TRUE(path_readings(std::string("sub/a\0b", 7)).empty());
    EXPECT_EQ(path_readings("sub/x.flv"), std::vector<std::string>{"sub/x.flv"});
    EXPECT_EQ(name_readings("x.flv"), std::vector<std::string>{"x.flv"});
}

}  // namespace
