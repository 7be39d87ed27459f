// SPDX-License-Identifier: MIT
// Whether a video is there, end to end, in the ordinary situations where a
// name's spelling on disk is not the list's: a present video is never taken
// for a gone one, and a movie that holds nothing is no reason to empty a list.
#include <gtest/gtest.h>

#include <map>

#include "collection.h"
#include "expected_output.h"
#include "messages.h"
#include "test_platform.h"

namespace {

// UTF-8 of the decomposed, JIS-mapped and capitalised spellings.
const std::string VOICED_DO_DECOMPOSED = "\xE3\x83\x88\xE3\x82\x99";  // ト + U+3099
const std::string WAVE_DASH = "\xE3\x80\x9C";                         // U+301C

struct SpellingCase {
    const char* what;
    // The name in the list, as UTF-8 of what CP932 decodes to; the list holds
    // its CP932 bytes.
    std::string listed;
    // The name on disk, UTF-8.
    std::string on_disk;
};

using table_cases::PrintTo;

class Spelling : public testing::TestWithParam<SpellingCase> {};

// The listed entry stays and keeps its thumbnail; a second entry, gone for
// good, shows that the run did check and tidy.
TEST_P(Spelling, FindsTheVideoUnderTheOtherSpelling) {
    Collection collection;
    const std::string stored = to_cp932(GetParam().listed);
    collection.write_list(entry_line(stored) + entry_line("gone.flv"));
    collection.add_video(GetParam().on_disk);
    collection.add_thumbnail(stored);
    collection.add_thumbnail("gone.flv");
    RunResult result = collection.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, format_message(MSG_ENTRY_COUNT, 2) + read_report(stored) +
                              missing_report("gone.flv") + rewrite_report({2}));
    EXPECT_EQ(collection.list(), entry_line(stored));
    EXPECT_TRUE(collection.exists("pic/" + stored + ".jpg"));
}

// Gone, the video takes its thumbnail along under the spelling pic holds;
// the dry run names the same file the run then removes, and nothing else.
TEST_P(Spelling, GoneVideoLosesItsThumbnailUnderThePicsSpelling) {
    Collection collection;
    const std::string stored = to_cp932(GetParam().listed);
    collection.write_list(entry_line(stored) + entry_line("kept.flv"));
    collection.add_video("kept.flv");
    collection.add_thumbnail("kept.flv");
    collection.add_thumbnail(GetParam().on_disk);
    collection.add_thumbnail("other" + GetParam().on_disk);
    RunResult dry = run_program(collection.dir(), tool_path(), {"--dry-run"}, {});
    EXPECT_EQ(dry.status, 0);
    const std::string held_as = platform::utf8_to_cp932(GetParam().on_disk + ".jpg");
    EXPECT_NE(dry.out.find(format_message(MSG_VIDEO_MISSING, stored) +
                           format_message(MSG_DRY_RUN_THUMBNAIL, held_as) +
                           format_message(MSG_DRY_RUN_LINE, 1)),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(collection.thumbnails().size(), 3);
    RunResult result = collection.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection.list(), entry_line("kept.flv"));
    EXPECT_EQ(collection.thumbnails(),
              (std::vector<std::string>{"kept.flv.jpg", "other" + GetParam().on_disk + ".jpg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Spelling,
    testing::Values(SpellingCase{"decomposed as macOS stores it", "ド.flv",
                                 VOICED_DO_DECOMPOSED + ".flv"},
                    SpellingCase{"wave dash of the JIS mapping", "夏\xEF\xBD\x9E.flv",
                                 "夏" + WAVE_DASH + ".flv"},
                    SpellingCase{"double vertical line", "a\xE2\x88\xA5.flv", "a\xE2\x80\x96.flv"},
                    SpellingCase{"minus sign", "a\xEF\xBC\x8D.flv", "a\xE2\x88\x92.flv"},
                    SpellingCase{"cent sign", "a\xEF\xBF\xA0.flv", "a\xC2\xA2.flv"},
                    SpellingCase{"pound sign", "a\xEF\xBF\xA1.flv", "a\xC2\xA3.flv"},
                    SpellingCase{"not sign", "a\xEF\xBF\xA2.flv", "a\xC2\xAC.flv"},
                    SpellingCase{"letter case", "Clip.FLV", "clip.flv"},
                    SpellingCase{"all three at once",
                                 "Clip\xEF\xBD\x9E"
                                 "ド.FLV",
                                 "clip" + WAVE_DASH + VOICED_DO_DECOMPOSED + ".flv"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return case_name(info.param.what); });

class Presence : public testing::Test {
  protected:
    Collection collection_;
};

// An editor saved the list in UTF-8: the name is found under that reading,
// and shown as the list holds it.
TEST_F(Presence, ListSavedInUtf8FindsItsVideos) {
    collection_.write_list(entry_line("夏祭り.flv") + entry_line("gone.flv"));
    collection_.add_video("夏祭り.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, format_message(MSG_ENTRY_COUNT, 2) + read_report("夏祭り.flv") +
                              missing_report("gone.flv") + rewrite_report({2}, 0));
    EXPECT_EQ(collection_.list(), entry_line("夏祭り.flv"));
}

// Fourteen bytes before the name instead of fifteen: the usual reading takes
// ".flv", the other layout's "a.flv", which is there.
TEST_F(Presence, LineInAnotherLayoutIsKeptWithANotice) {
    const std::string other = "<movie><title>a.flv</title></movie>\r\n";
    collection_.write_list(entry_line("b.flv") + other + entry_line("gone.flv"));
    collection_.add_video("a.flv");
    collection_.add_video("b.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, format_message(MSG_OTHER_LAYOUT, 2));
    EXPECT_EQ(result.out, format_message(MSG_ENTRY_COUNT, 3) + read_report("b.flv") +
                              read_report(".flv") + missing_report("gone.flv") +
                              rewrite_report({3}, 0));
    EXPECT_EQ(collection_.list(), entry_line("b.flv") + other);
}

// Gone under both readings, the line loses the thumbnails of both.
TEST_F(Presence, LineInAnotherLayoutGoneUnderBothLosesBothThumbnails) {
    const std::string other = "<movie><title>deep.flv</title>\r\n";
    collection_.write_list(other + entry_line("kept.flv"));
    collection_.add_video("kept.flv");
    collection_.add_thumbnail("kept.flv");
    collection_.add_thumbnail("deep.flv");
    collection_.add_thumbnail("eep.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection_.list(), entry_line("kept.flv"));
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"kept.flv.jpg"});
}

// A name with a path is looked for where it leads below movie; it still
// removes no thumbnail when it is gone.
TEST_F(Presence, NameWithAPathFindsItsVideoBelowMovie) {
    collection_.write_list(entry_line("sub/x.flv") + entry_line("sub/gone.flv"));
    std::filesystem::create_directories(collection_.path("movie/sub"));
    collection_.add_video("sub/x.flv");
    std::filesystem::create_directories(collection_.path("pic/sub"));
    collection_.add_thumbnail("sub/gone.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("sub/x.flv"));
    EXPECT_TRUE(collection_.exists("pic/sub/gone.flv.jpg"));
}

// A link is looked at on its own: one that leads to the video finds it; one
// whose target is gone, or that has the entry's name only under another
// spelling, cannot be told about, and keeps its entry with a notice (the
// drive it leads to may not be mounted).
TEST_F(Presence, LinksInMovieAreLookedAtOnTheirOwn) {
    collection_.write_list(entry_line("linked.flv") + entry_line("Other.flv") +
                           entry_line("dangling.flv") + entry_line("gone.flv"));
    std::filesystem::create_directory(collection_.path("videos"));
    collection_.write_file("videos/linked.flv", "video");
    collection_.write_file("videos/other.flv", "video");
    try {
        std::filesystem::create_symlink("../videos/linked.flv",
                                        collection_.path("movie/linked.flv"));
        std::filesystem::create_symlink("../videos/other.flv", collection_.path("movie/other.flv"));
        std::filesystem::create_symlink("../videos/nothing",
                                        collection_.path("movie/dangling.flv"));
    } catch (const std::filesystem::filesystem_error& error) {
        GTEST_SKIP() << "no symbolic links here: " << error.what();
    }
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    const bool case_blind = expected_on_this_platform().names_ignore_case;
    EXPECT_EQ(result.err, (case_blind ? "" : format_message(MSG_VIDEO_UNCERTAIN, "Other.flv")) +
                              format_message(MSG_VIDEO_UNCERTAIN, "dangling.flv"));
    EXPECT_EQ(collection_.list(),
              entry_line("linked.flv") + entry_line("Other.flv") + entry_line("dangling.flv"));
}

// A name equal to the entry's only as a folder is no video.
TEST_F(Presence, EquivalentNameThatIsAFolderIsNoVideo) {
    const std::string stored = to_cp932("ド.flv");
    collection_.write_list(entry_line(stored) + entry_line("kept.flv"));
    std::filesystem::create_directories(collection_.path("movie/" + VOICED_DO_DECOMPOSED + ".flv"));
    collection_.add_video("kept.flv");
    collection_.add_thumbnail(stored);
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(collection_.list(), entry_line("kept.flv"));
    EXPECT_FALSE(collection_.exists("pic/" + stored + ".jpg"));
}

// What an unmounted share looks like: refused before anything is printed,
// created or removed.
TEST_F(Presence, EmptyMovieBesideAListIsRefused) {
    collection_.write_list(entry_line("a.flv") + entry_line("b.flv"));
    collection_.add_thumbnail("a.flv");
    collection_.write_file("movie/desktop.ini", "");
    collection_.write_file("movie/Thumbs.db", "");
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
        RunResult result = run_program(collection_.dir(), tool_path(), arguments, {});
        EXPECT_EQ(result.status, expected_on_this_platform().failure_status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, format_message(MSG_MOVIE_EMPTY));
        EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    }
}

TEST_F(Presence, EmptyMovieBesideAnEmptyListIsInOrder) {
    collection_.write_list("");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, format_message(MSG_ENTRY_COUNT, 0) + format_message(MSG_LIST_NORMAL));
}

// Not one entry's video in a movie that holds names: the wrong folder,
// another disk mounted on movie, videos moved into subfolders. The run and
// the dry run change nothing and say why; --all-gone goes ahead, and the
// last tidy can still be taken back.
struct AllGoneCase {
    const char* what;
    void (*arrange)(const Collection&);
};

class AllGone : public testing::TestWithParam<AllGoneCase> {
  protected:
    void SetUp() override {
        collection_.write_list(entry_line("a.flv") + entry_line("b.flv"));
        collection_.add_thumbnail("a.flv");
        collection_.add_thumbnail("b.flv");
        GetParam().arrange(collection_);
    }

    RunResult run(const std::vector<std::string>& options) {
        return run_program(collection_.dir(), tool_path(), options, {});
    }

    Collection collection_;
};

TEST_P(AllGone, IsRefusedUnlessAskedFor) {
    const std::string list = collection_.list();
    const std::map<std::string, std::string> before = tree_snapshot(collection_.dir());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
        RunResult refused = run(options);
        EXPECT_EQ(refused.status, expected_on_this_platform().failure_status);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, format_message(MSG_ALL_GONE));
        EXPECT_EQ(tree_snapshot(collection_.dir()), before);
    }
    RunResult asked = run({"--all-gone"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(collection_.list(), "");
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{});
    EXPECT_EQ(collection_.held(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
    ASSERT_EQ(run({"--undo"}).status, 0);
    EXPECT_EQ(collection_.list(), list);
    EXPECT_EQ(collection_.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllGone,
    testing::Values(AllGoneCase{"lost and found only",
                                [](const Collection& c) {
                                    std::filesystem::create_directory(c.path("movie/lost+found"));
                                }},
                    AllGoneCase{"videos moved into a subfolder",
                                [](const Collection& c) {
                                    std::filesystem::create_directory(c.path("movie/2024"));
                                    c.write_file("movie/2024/a.flv", "video");
                                    c.write_file("movie/2024/b.flv", "video");
                                }},
                    AllGoneCase{"a marker file",
                                [](const Collection& c) { c.write_file("movie/.mounted", ""); }},
                    AllGoneCase{"one gone entry",
                                [](const Collection& c) {
                                    c.write_list(entry_line("a.flv") + entry_line("b.flv"));
                                    c.add_video("other.flv");
                                }}),
    [](const testing::TestParamInfo<AllGoneCase>& info) { return case_name(info.param.what); });

// One entry found is enough: the others are gone as usual.
TEST_F(Presence, OneEntryFoundLetsTheOthersGo) {
    collection_.write_list(entry_line("gone.flv") + entry_line("a.flv"));
    collection_.add_thumbnail("gone.flv");
    collection_.add_video("a.flv");
    RunResult result = collection_.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(collection_.list(), entry_line("a.flv"));
    EXPECT_EQ(collection_.held(), (std::vector<std::string>{"gone.flv.jpg"}));
}

}  // namespace
