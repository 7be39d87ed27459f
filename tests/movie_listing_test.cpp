// SPDX-License-Identifier: MIT
// One listing of a real movie folder: which names it finds under which
// spelling, which it leaves to the probe, and when the folder holds nothing.
#include "movie_listing.h"

#include <gtest/gtest.h>

#include "collection.h"
#include "file_system.h"
#include "spelling_key.h"
#include "test_platform.h"
#include "text_conversion.h"

namespace {

class Listing : public testing::Test {
  protected:
    MovieListing list() {
        platform::Result<platform::Directory> movie =
            disk_.open_directory(collection_.path("movie").string().c_str());
        EXPECT_TRUE(movie.ok());
        return MovieListing(disk_, *movie);
    }

    // Movie listed as a client of `escapes` would list it.
    MovieListing list(NameEscapes escapes) {
        platform::Result<platform::Directory> movie =
            disk_.open_directory(collection_.path("movie").string().c_str());
        EXPECT_TRUE(movie.ok());
        return MovieListing(disk_, *movie, escapes);
    }

    // Whether the listing holds a video found under `utf8`, a name as the
    // list spells it.
    static bool finds(const MovieListing& listing, std::string_view utf8) {
        return listed(listing, utf8) == MovieListing::Listed::file;
    }

    static MovieListing::Listed listed(const MovieListing& listing, std::string_view utf8) {
        std::optional<std::string> key = spelling_key(utf8);
        return key ? listing.look_up(*key) : MovieListing::Listed::absent;
    }

    platform::DiskFileSystem disk_;
    Collection collection_;
};

TEST_F(Listing, FindsEverySpellingOfAName) {
    collection_.add_video("\xE3\x83\x88\xE3\x82\x99.flv");  // ト + U+3099: ド decomposed
    collection_.add_video(
        "\xE3\x80\x9C"
        "clip.flv");  // U+301C WAVE DASH
    collection_.add_video("clip.flv");
    const MovieListing listing = list();
    EXPECT_TRUE(listing.complete());
    EXPECT_FALSE(listing.holds_nothing());
    EXPECT_TRUE(finds(listing, "ド.flv"));
    EXPECT_TRUE(finds(listing,
                      "\xEF\xBD\x9E"
                      "clip.flv"));  // U+FF5E, as CP932 decodes 0x8160
    EXPECT_TRUE(finds(listing, "Clip.FLV"));
    EXPECT_FALSE(finds(listing, "ト.flv"));
    EXPECT_FALSE(finds(listing, "ｃｌｉｐ.flv"));
}

// A name stored in CP932 bytes (a disk written by Windows, mounted) is read
// as CP932, since it is no UTF-8.
TEST_F(Listing, ReadsANameThatIsNoUtf8AsCp932) {
    collection_.add_video(to_cp932("夏祭り\xEF\xBD\x9E.flv"));  // ～, CP932 0x81 0x60
    EXPECT_TRUE(finds(list(), "夏祭り\xEF\xBD\x9E.flv"));
}

struct BytesCase {
    const char* what;
    // The name on disk, and the name as the list holds it.
    std::string on_disk;
    std::string entry;
    // Whether the entry's own bytes find it, without a key: where the
    // system names files by their bytes, and where it names them in
    // Unicode (Windows, whose listing gives every name in UTF-8).
    bool by_its_bytes;
    bool by_its_bytes_in_unicode;
};

using table_cases::PrintTo;

class ListedBytes : public testing::TestWithParam<BytesCase> {
  protected:
    platform::DiskFileSystem disk_;
    Collection collection_;
};

// Found by its bytes or only by its key, the entry's video is found either
// way, as every name was found by its key alone.
TEST_P(ListedBytes, FindsTheEntryByItsBytesOrElseByItsKey) {
    const BytesCase& test_case = GetParam();
    collection_.add_video(test_case.on_disk);
    platform::Result<platform::Directory> movie =
        disk_.open_directory(collection_.path("movie").string().c_str());
    ASSERT_TRUE(movie.ok());
    const MovieListing listing(disk_, *movie);
    EXPECT_EQ(listing.lists_file_named(test_case.entry), platform::names_are_bytes
                                                             ? test_case.by_its_bytes
                                                             : test_case.by_its_bytes_in_unicode);
    const std::optional<std::string> key = key_of_file_name(test_case.entry);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(listing.look_up(*key), MovieListing::Listed::file);
    EXPECT_FALSE(listing.lists_file_named(test_case.entry + "x"));
    EXPECT_EQ(listing.look_up(*key + "x"), MovieListing::Listed::absent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListedBytes,
    testing::Values(BytesCase{"ascii", "clip_1.flv", "clip_1.flv", true, true},
                    BytesCase{"ascii with capitals", "Clip_1.FLV", "Clip_1.FLV", false, false},
                    BytesCase{"cp932 kana and kanji", to_cp932("夏祭り.flv"),
                              to_cp932("夏祭り.flv"), true, false},
                    BytesCase{"cp932 on disk, the entry in utf8", to_cp932("夏祭り.flv"),
                              "夏祭り.flv", false, true},
                    BytesCase{"cp932 voiced kana", to_cp932("ドラマ.flv"), to_cp932("ドラマ.flv"),
                              false, false},
                    BytesCase{"cp932 with capitals, the entry in lower case",
                              to_cp932("夏Clip.flv"), to_cp932("夏clip.flv"), false, false},
                    BytesCase{"utf8 kana and kanji", "夏祭り.flv", "夏祭り.flv", true, true},
                    BytesCase{"utf8 decomposed", "\xE3\x83\x88\xE3\x82\x99.flv",
                              "\xE3\x83\x88\xE3\x82\x99.flv", false, false},
                    BytesCase{"utf8 on disk, the entry in cp932", "夏祭り.flv",
                              to_cp932("夏祭り.flv"), false, false}),
    [](const testing::TestParamInfo<BytesCase>& info) { return case_name(info.param.what); });

// What a link leads to (a file, a folder, nothing) is not the listing's to
// say: it leaves that to a look at the entry.
TEST_F(Listing, LeavesLinksToALookOfTheirOwn) {
    collection_.add_video("real.flv");
    std::filesystem::create_directory(collection_.path("folder"));
    try {
        std::filesystem::create_symlink("real.flv", collection_.path("movie/link.flv"));
        std::filesystem::create_directory_symlink("../folder",
                                                  collection_.path("movie/folder.flv"));
        std::filesystem::create_symlink("nothing", collection_.path("movie/dangling.flv"));
    } catch (const std::filesystem::filesystem_error& error) {
        GTEST_SKIP() << "no symbolic links here: " << error.what();
    }
    const MovieListing listing = list();
    EXPECT_TRUE(finds(listing, "real.flv"));
    for (const char* name : {"link.flv", "folder.flv", "dangling.flv", "LINK.flv"}) {
        EXPECT_EQ(listed(listing, name), MovieListing::Listed::unsure) << name;
    }
}

TEST_F(Listing, LeavesDirectoriesOut) {
    std::filesystem::create_directory(collection_.path("movie/folder.flv"));
    const MovieListing listing = list();
    EXPECT_FALSE(finds(listing, "folder.flv"));
    // A directory is still something in movie.
    EXPECT_FALSE(listing.holds_nothing());
}

TEST_F(Listing, HoldsNothingWhenOnlyTheSystemsFilesAreThere) {
    EXPECT_TRUE(list().holds_nothing());
    collection_.write_file("movie/desktop.ini", "");
    collection_.write_file("movie/Thumbs.db", "");
    collection_.write_file("movie/.DS_Store", "");
    EXPECT_TRUE(list().holds_nothing());
    collection_.add_video("a.flv");
    EXPECT_FALSE(list().holds_nothing());
}

// The names of pic under which a gone video's thumbnail is removed: those
// of its key that are files, each as pic spells it.
TEST_F(Listing, PicGivesEachFileOfAKeyAsItIsSpelled) {
    collection_.add_thumbnail("Gone.flv");
    collection_.add_thumbnail("own.flv");
    collection_.add_thumbnail("\xE3\x83\x88\xE3\x82\x99.flv");  // ド decomposed
    std::filesystem::create_directory(collection_.path("pic/folder.flv.jpg"));
    platform::Result<platform::Directory> pic =
        disk_.open_directory(collection_.path("pic").string().c_str());
    ASSERT_TRUE(pic.ok());
    const PicListing listing(disk_, *pic);
    auto spelled = [&listing](const std::string& thumbnail) {
        return listing.spelled(*spelling_key(thumbnail), thumbnail);
    };
    EXPECT_TRUE(listing.complete());
    EXPECT_EQ(spelled("GONE.FLV.jpg"), std::vector<std::string>{"Gone.flv.jpg"});
    EXPECT_EQ(spelled("Own.flv.jpg"), std::vector<std::string>{"own.flv.jpg"});
    EXPECT_EQ(spelled("ド.flv.jpg"), std::vector<std::string>{"\xE3\x83\x88\xE3\x82\x99.flv.jpg"});
    EXPECT_EQ(spelled("folder.flv.jpg"), std::vector<std::string>{});
    EXPECT_EQ(spelled("other.flv.jpg"), std::vector<std::string>{});
    EXPECT_EQ(listing.held_names(), HeldNames::utf8_only);
}

// smbnetfs lists '%' as %25 and '@' as %40: with those read back, a name
// matches under every other spelling the share holds; where the client
// escapes nothing, "%25" is a name like any other.
struct EscapedListing {
    const char* what;
    // The name in movie and pic, as the client lists it.
    std::string listed;
    // As the list spells it, UTF-8.
    std::string in_list;
};

using table_cases::PrintTo;

class Escaped : public testing::TestWithParam<EscapedListing> {
  protected:
    platform::DiskFileSystem disk_;
    Collection collection_;
};

TEST_P(Escaped, MatchesTheNameTheShareHoldsWhereTheClientEscapes) {
    collection_.add_video(GetParam().listed);
    platform::Result<platform::Directory> movie =
        disk_.open_directory(collection_.path("movie").string().c_str());
    ASSERT_TRUE(movie.ok());
    const std::string key = *spelling_key(GetParam().in_list);
    EXPECT_EQ(MovieListing(disk_, *movie, NameEscapes::percent).look_up(key),
              MovieListing::Listed::file);
    EXPECT_EQ(MovieListing(disk_, *movie, NameEscapes::none).look_up(key),
              MovieListing::Listed::absent);
}

// The thumbnail is given as the client lists it, which is how it must be
// asked to remove it; where the client escapes nothing, it is no thumbnail
// of the entry.
TEST_P(Escaped, PicGivesTheThumbnailAsTheClientListsIt) {
    collection_.add_thumbnail(GetParam().listed);
    platform::Result<platform::Directory> pic =
        disk_.open_directory(collection_.path("pic").string().c_str());
    ASSERT_TRUE(pic.ok());
    const std::string thumbnail = GetParam().in_list + ".jpg";
    const std::string key = *spelling_key(thumbnail);
    EXPECT_EQ(PicListing(disk_, *pic, NameEscapes::percent).spelled(key, thumbnail),
              std::vector<std::string>{GetParam().listed + ".jpg"});
    EXPECT_EQ(PicListing(disk_, *pic, NameEscapes::none).spelled(key, thumbnail),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escaped,
    testing::Values(EscapedListing{"percent in NFD",
                                   "100%25_\xE3\x83\x88\xE3\x82\x99\xE3\x83\xA9\xE3\x83\x9E.flv",
                                   "100%_ドラマ.flv"},
                    EscapedListing{"at sign in NFD",
                                   "a%40\xE3\x83\x88\xE3\x82\x99\xE3\x83\xA9\xE3\x83\x9E.flv",
                                   "a@ドラマ.flv"},
                    EscapedListing{"percent with a wave dash",
                                   "100%25_\xE5\xA4\x8F\xE3\x80\x9C.flv",
                                   "100%_夏\xEF\xBD\x9E.flv"},
                    EscapedListing{"percent in another case", "100%25_clip.flv", "100%_Clip.FLV"},
                    EscapedListing{"an escape spelled out", "50%2525.flv", "50%25.flv"}),
    [](const testing::TestParamInfo<EscapedListing>& info) { return case_name(info.param.what); });

// A listing that holds a name that is no UTF-8 (a disk written by Windows,
// mounted) may hold the stored spelling of any name.
TEST_F(Listing, TellsWhichNamesTheFolderHolds) {
    collection_.add_video("夏祭り.flv");
    EXPECT_EQ(list().held_names(), HeldNames::utf8_only);
    collection_.add_video(to_cp932("花火.flv"));
    if (spelling_key(names_in(collection_.path("movie")).front()) &&
        spelling_key(names_in(collection_.path("movie")).back())) {
        GTEST_SKIP() << "this system keeps every name in Unicode";
    }
    EXPECT_EQ(list().held_names(), HeldNames::any);
}

}  // namespace
