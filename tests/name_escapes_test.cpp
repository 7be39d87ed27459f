// SPDX-License-Identifier: MIT
// The names a client that escapes them lists, read back, and the names sent
// to it, escaped: each the other's inverse, and nothing touched elsewhere.
#include "name_escapes.h"

#include <gtest/gtest.h>

#include "collection.h"
#include "file_system.h"

namespace {

struct EscapeCase {
    const char* what;
    // The name as smbnetfs lists it, and as the share holds it.
    std::string listed;
    std::string held;
};

using table_cases::PrintTo;

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, ReadsTheListingBackToTheSharesName) {
    EXPECT_EQ(unescaped(GetParam().listed, NameEscapes::percent), GetParam().held);
}

TEST_P(Escapes, AsksForTheNameAsTheClientListsIt) {
    EXPECT_EQ(escaped(GetParam().held, NameEscapes::percent), GetParam().listed);
}

// Where the client does not escape, "%25" is a name like any other.
TEST_P(Escapes, LeavesEveryNameAloneWhereTheClientDoesNotEscape) {
    EXPECT_EQ(unescaped(GetParam().listed, NameEscapes::none), GetParam().listed);
    EXPECT_EQ(escaped(GetParam().held, NameEscapes::none), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    testing::Values(EscapeCase{"plain", "clip.flv", "clip.flv"},
                    EscapeCase{"percent", "100%25_clip.flv", "100%_clip.flv"},
                    EscapeCase{"at sign", "a%40b.flv", "a@b.flv"},
                    EscapeCase{"an escape spelled out", "50%2525.flv", "50%25.flv"},
                    EscapeCase{"what would read as a letter", "60%2541.flv", "60%41.flv"},
                    EscapeCase{"at both ends", "%25x%40", "%x@"},
                    // ド decomposed: the bytes after an escape are kept as they are.
                    EscapeCase{"decomposed", "100%25_\xE3\x83\x88\xE3\x82\x99.flv",
                               "100%_\xE3\x83\x88\xE3\x82\x99.flv"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return case_name(info.param.what); });

// A '%' that starts no escape is read as the client reads it: itself.
TEST(Unescaped, KeepsAPercentThatStartsNoEscape) {
    for (const char* name : {"100%", "100%4", "100%_clip.flv", "%zz", "%4g"}) {
        EXPECT_EQ(unescaped(name, NameEscapes::percent), name) << name;
    }
    EXPECT_EQ(unescaped("%4a%4A", NameEscapes::percent), "JJ");
}

// A folder on a local disk is no smbnetfs mount.
TEST(NameEscapesOf, LocalFoldersEscapeNothing) {
    Collection collection;
    platform::DiskFileSystem disk;
    platform::Result<platform::Directory> movie =
        disk.open_directory(collection.path("movie").string().c_str());
    ASSERT_TRUE(movie.ok());
    EXPECT_EQ(name_escapes_of(disk, *movie), NameEscapes::none);
}

}  // namespace
