// SPDX-License-Identifier: MIT
#include "video_check.h"

#include <gtest/gtest.h>

#include "commit/commit.h"

#include "collection.h"
#include "file_system.h"
#include "messages.h"
#include "test_platform.h"
#include "text_conversion.h"

namespace {

// How the video is looked for: probed alone, as when movie could not be
// listed; with the listing too; or with a first listing that showed nothing
// (movie filled since), so that the second listing answers, made at the
// first check and kept. Either way a run takes the thumbnail of a missing
// video out into a holding folder as soon as it is found missing.
enum class Search { probe, listing, listed_again };

// A collection that is the working directory while the test runs.
class VideoCheck : public testing::Test {
  protected:
    VideoCheck() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(collection_.dir());
    }
    ~VideoCheck() override { std::filesystem::current_path(previous_); }

    struct Checked {
        Found result;
        std::string out;
    };

    Checked check(std::string_view name, RunKind kind = RunKind::tidy,
                  Search search = Search::probe, std::string_view in_other_layout = "") {
        VideoFolders folders = open_video_folders(disk_);
        const MovieListing listing(disk_, folders.movie);
        std::optional<PicListing> pic_names;
        if (search == Search::listed_again) {
            relist(NameEscapes::none);
            if (!again_->second) {
                again_->second.emplace(disk_, again_->movie, *again_->first);
            }
        }
        VideoSearch how = again_
                              ? VideoSearch{disk_, again_->movie, &*again_->first, &*again_->second}
                          : search == Search::listing ? VideoSearch{disk_, folders.movie, &listing}
                                                      : VideoSearch{disk_, folders.movie};
        if (kind == RunKind::tidy && folders.pic) {
            pic_names.emplace(disk_, *folders.pic);
            held_.emplace(disk_, *folders.pic, "check" + std::to_string(checks_++));
            how.pic.emplace<PicTakenOutAhead>(PicTakenOutAhead{*pic_names, *folders.pic, *held_});
        }
        const EntryNames names{std::string(name), std::string(in_other_layout)};
        flush_console();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        VideoStatus status = probe_video(how, names);
        take_out_thumbnails_ahead(how, status);
        Found result = check_video(folders, name, status, kind, 7);
        flush_console();
        err_ = testing::internal::GetCapturedStderr();
        return {result, testing::internal::GetCapturedStdout()};
    }

    // The first listing is made now, of a folder as empty as movie was
    // before the test filled it, as movie's client of `escapes` would list
    // it; the second at the first check that needs it.
    void relist(NameEscapes escapes) {
        if (again_) {
            return;
        }
        std::filesystem::create_directory(collection_.path("empty"));
        platform::Result<platform::Directory> empty =
            disk_.open_directory(collection_.path("empty").string().c_str());
        ASSERT_TRUE(empty.ok());
        again_.emplace(open_video_folders(disk_).movie);
        again_->first.emplace(disk_, *empty, escapes);
    }

    static std::string missing_report(std::string_view name) {
        return format_message(MSG_VIDEO_MISSING, name) + format_message(MSG_DELETE_THUMBNAIL);
    }

    platform::DiskFileSystem disk_;
    Collection collection_;
    std::filesystem::path previous_;
    // What the last check wrote on standard error.
    std::string err_;
    // Where the last check's run held the thumbnails it took out.
    std::optional<HeldThumbnails> held_;
    int checks_ = 0;
    struct Relisted {
        explicit Relisted(platform::Directory folder) : movie(std::move(folder)) {}
        platform::Directory movie;
        std::optional<MovieListing> first;
        std::optional<MovieListing> second;
    };
    std::optional<Relisted> again_;
};

// The same answers whether the listing answers or the probe alone.
class VideoCheckEitherWay : public VideoCheck, public testing::WithParamInterface<Search> {};

INSTANTIATE_TEST_SUITE_P(Searches, VideoCheckEitherWay,
                         testing::Values(Search::probe, Search::listing, Search::listed_again),
                         [](const testing::TestParamInfo<Search>& info) {
                             switch (info.param) {
                                 case Search::probe:
                                     return "probe";
                                 case Search::listing:
                                     return "listing";
                                 case Search::listed_again:
                                     break;
                             }
                             return "listed_again";
                         });

TEST_P(VideoCheckEitherWay, DirectoryOfTheVideosNameIsMissing) {
    std::filesystem::create_directory(collection_.path("movie/clip.flv"));
    collection_.add_thumbnail("clip.flv");
    EXPECT_EQ(check("clip.flv", RunKind::tidy, GetParam()).result, Found::gone);
    EXPECT_FALSE(collection_.exists("pic/clip.flv.jpg"));
}

TEST_P(VideoCheckEitherWay, FifoCountsAsPresentWithoutBlocking) {
    if (!make_fifo(collection_.path("movie/pipe.flv"))) {
        GTEST_SKIP() << "no FIFOs on this file system";
    }
    EXPECT_EQ(check("pipe.flv", RunKind::tidy, GetParam()).result, Found::present);
}

TEST_P(VideoCheckEitherWay, Cp932NameFindsItsUtf8File) {
    collection_.add_video("花火.flv");
    EXPECT_EQ(check(to_cp932("花火.flv"), RunKind::tidy, GetParam()).result, Found::present);
}

TEST_P(VideoCheckEitherWay, Cp932NameLosesThumbnailsUnderBothSpellings) {
    const std::string stored = to_cp932("表示.flv");
    collection_.add_thumbnail(stored);
    collection_.add_thumbnail("表示.flv");
    collection_.add_thumbnail("表.flv");
    Checked checked = check(stored, RunKind::tidy, GetParam());
    EXPECT_EQ(checked.result, Found::gone);
    EXPECT_EQ(checked.out, missing_report(stored));
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"表.flv.jpg"});
}

// A name with a path is looked up below movie, never outside it, and never
// leads a removal anywhere; one that would lead out of movie is not looked
// up at all, and kept.
TEST_F(VideoCheck, NameWithSlashIsLookedUpBelowMovieAndRemovesNothing) {
    collection_.write_file("x.flv", "outside");
    collection_.write_file("x.flv.jpg", "outside");
    std::filesystem::create_directory(collection_.path("pic/sub"));
    collection_.add_thumbnail("sub/x.flv");
    collection_.add_thumbnail("sub/gone.flv");
    std::filesystem::create_directories(collection_.path("movie/sub/folder.flv"));
    collection_.add_video("sub/x.flv");
    for (Search search : {Search::probe, Search::listing, Search::listed_again}) {
        EXPECT_EQ(check("sub/x.flv", RunKind::tidy, search).result, Found::present);
        EXPECT_EQ(check("sub\\x.flv", RunKind::tidy, search).result, Found::present);
        for (const char* name : {"sub/gone.flv", "sub\\gone.flv", "sub/folder.flv"}) {
            Checked checked = check(name, RunKind::tidy, search);
            EXPECT_EQ(checked.result, Found::gone) << name;
            EXPECT_EQ(checked.out, missing_report(name));
        }
        for (const char* name : {"../x.flv", "..\\x.flv", "sub/../../x.flv", "/etc/passwd",
                                 "\\x.flv", "C:x.flv", "x.flv:stream"}) {
            Checked checked = check(name, RunKind::tidy, search);
            EXPECT_EQ(checked.result, Found::present) << name;
            EXPECT_EQ(checked.out, "") << name;
            EXPECT_EQ(err_, format_message(MSG_NAME_REFUSED, name)) << name;
        }
    }
    EXPECT_TRUE(collection_.exists("x.flv.jpg"));
    EXPECT_TRUE(collection_.exists("pic/sub/x.flv.jpg"));
    EXPECT_TRUE(collection_.exists("pic/sub/gone.flv.jpg"));
}

// The byte 0x5C of ソ is no separator.
TEST_P(VideoCheckEitherWay, TrailByteBackslashIsPartOfTheName) {
    collection_.add_video("ソ.flv");
    EXPECT_EQ(check(to_cp932("ソ.flv"), RunKind::tidy, GetParam()).result, Found::present);
    EXPECT_TRUE(is_plain_name(to_cp932("ソ.flv")));
}

TEST_P(VideoCheckEitherWay, NameWithNulIsKeptAndRemovesNothing) {
    collection_.add_thumbnail("a");
    const std::string name("a\0b", 3);
    Checked checked = check(name, RunKind::tidy, GetParam());
    EXPECT_EQ(checked.result, Found::present);
    EXPECT_EQ(err_, format_message(MSG_NAME_REFUSED, name));
    EXPECT_TRUE(collection_.exists("pic/a.jpg"));
}

struct FailureCase {
    const char* what;
    Condition condition;
    platform::Probe probe;
};

using table_cases::PrintTo;

class FailedLook : public testing::TestWithParam<FailureCase> {};

// Only "not there" is gone; whatever else keeps the entry.
TEST_P(FailedLook, IsMissingOnlyWhenNothingIsThere) {
    EXPECT_EQ(probe_of_failure(system_error(GetParam().condition)), GetParam().probe);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedLook,
    testing::Values(
        FailureCase{"not found", Condition::not_found, platform::Probe::missing},
        FailureCase{"path not found", Condition::path_not_found, platform::Probe::missing},
        FailureCase{"access denied", Condition::access_denied, platform::Probe::uncertain},
        FailureCase{"not permitted", Condition::not_permitted, platform::Probe::uncertain},
        FailureCase{"name too long", Condition::name_too_long, platform::Probe::uncertain},
        FailureCase{"loop of links", Condition::link_loop, platform::Probe::uncertain},
        FailureCase{"input output error", Condition::io_error, platform::Probe::uncertain},
        FailureCase{"stale handle", Condition::stale, platform::Probe::uncertain},
        FailureCase{"no space", Condition::no_space, platform::Probe::uncertain}),
    [](const testing::TestParamInfo<FailureCase>& info) { return case_name(info.param.what); });

TEST_P(VideoCheckEitherWay, ShellAndWildcardCharactersAreTakenLiterally) {
    const std::string name(expected_on_this_platform().shell_special_name);
    collection_.add_thumbnail(name);
    collection_.add_thumbnail("ab.flv");
    EXPECT_EQ(check(name, RunKind::tidy, GetParam()).result, Found::gone);
    EXPECT_EQ(collection_.thumbnails(), std::vector<std::string>{"ab.flv.jpg"});
}

TEST_P(VideoCheckEitherWay, EmptyNameTestsMovieItselfAndRemovesDotJpg) {
    collection_.write_file("pic/.jpg", "x");
    EXPECT_EQ(check("", RunKind::tidy, GetParam()).result, Found::gone);
    EXPECT_FALSE(collection_.exists("pic/.jpg"));
}

TEST_P(VideoCheckEitherWay, DirectoryNamedLikeTheThumbnailStays) {
    std::filesystem::create_directory(collection_.path("pic/clip.flv.jpg"));
    EXPECT_EQ(check("clip.flv", RunKind::tidy, GetParam()).result, Found::gone);
    EXPECT_TRUE(collection_.exists("pic/clip.flv.jpg"));
}

TEST_F(VideoCheck, WithoutPicTheCheckStillAnswers) {
    std::filesystem::remove(collection_.path("pic"));
    EXPECT_EQ(check("clip.flv").result, Found::gone);
}

// The dry run's check: the same answer, each thumbnail that the run would
// remove reported instead, nothing removed.

TEST_F(VideoCheck, ReportedThumbnailStaysWithItsNeighbours) {
    collection_.add_thumbnail("clip.flv");
    collection_.add_thumbnail("clip.flv2");
    Checked checked = check("clip.flv", RunKind::dry_run);
    EXPECT_EQ(checked.result, Found::gone);
    EXPECT_EQ(checked.out, format_message(MSG_VIDEO_MISSING, "clip.flv") +
                               format_message(MSG_DRY_RUN_THUMBNAIL, "clip.flv.jpg"));
    EXPECT_EQ(collection_.thumbnails(),
              (std::vector<std::string>{"clip.flv.jpg", "clip.flv2.jpg"}));
}

TEST_F(VideoCheck, PresentVideoReportsNothing) {
    collection_.add_video("clip.flv");
    collection_.add_thumbnail("clip.flv");
    EXPECT_EQ(check("clip.flv", RunKind::dry_run).out, "");
}

TEST_F(VideoCheck, ReportSaysThereIsNoThumbnailWhereARunWouldRemoveNone) {
    std::filesystem::create_directory(collection_.path("pic/dir.flv.jpg"));
    std::filesystem::create_directory(collection_.path("pic/sub"));
    collection_.add_thumbnail("sub/x.flv");
    for (const char* name : {"gone.flv", "dir.flv", "sub/x.flv"}) {
        EXPECT_EQ(check(name, RunKind::dry_run).out, format_message(MSG_VIDEO_MISSING, name) +
                                                         format_message(MSG_DRY_RUN_NO_THUMBNAIL))
            << name;
    }
}

TEST_F(VideoCheck, ReportWithoutPicSaysThereIsNoThumbnail) {
    std::filesystem::remove(collection_.path("pic"));
    EXPECT_EQ(
        check("clip.flv", RunKind::dry_run).out,
        format_message(MSG_VIDEO_MISSING, "clip.flv") + format_message(MSG_DRY_RUN_NO_THUMBNAIL));
}

// Both spellings are files of their own on Linux and one file on Windows:
// each file there is reported once, under the name as the list spells it.
TEST_F(VideoCheck, ReportNamesEachSpellingThereUnderTheStoredName) {
    const std::string stored = to_cp932("表示.flv");
    collection_.add_thumbnail(stored);
    collection_.add_thumbnail("表示.flv");
    const std::size_t spellings = collection_.thumbnails().size();
    std::string expected = format_message(MSG_VIDEO_MISSING, stored);
    for (std::size_t i = 0; i < spellings; ++i) {
        expected += format_message(MSG_DRY_RUN_THUMBNAIL, stored + ".jpg");
    }
    EXPECT_EQ(check(stored, RunKind::dry_run).out, expected);
    EXPECT_EQ(collection_.thumbnails().size(), spellings);
}

// A run removes a link itself, even one that leads nowhere.
TEST_F(VideoCheck, DanglingLinkIsReportedAsTheRunWouldRemoveIt) {
    std::error_code error;
    std::filesystem::create_symlink("nowhere", collection_.path("pic/clip.flv.jpg"), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here";
    }
    EXPECT_EQ(check("clip.flv", RunKind::dry_run).out,
              format_message(MSG_VIDEO_MISSING, "clip.flv") +
                  format_message(MSG_DRY_RUN_THUMBNAIL, "clip.flv.jpg"));
    EXPECT_EQ(check("clip.flv").result, Found::gone);
    EXPECT_FALSE(collection_.exists("pic/clip.flv.jpg"));
}

}  // namespace

namespace {

struct RelistedSpelling {
    const char* what;
    // The name in the list, UTF-8 of what its CP932 bytes decode to.
    std::string listed;
    // The video's name on disk, UTF-8.
    std::string on_disk;
};

class SecondListing : public VideoCheck, public testing::WithParamInterface<RelistedSpelling> {};

// A video made after the first listing keeps its entry under every spelling
// the keys take for one, also where a look at the list's spelling misses it
// (a file system that tells letter case or NFD apart); one never there is
// gone, as a look finds it gone.
TEST_P(SecondListing, FindsEveryNameALookFinds) {
    relist(NameEscapes::none);
    collection_.add_video(GetParam().on_disk);
    const std::string stored = to_cp932(GetParam().listed);
    EXPECT_EQ(check(stored, RunKind::dry_run, Search::listed_again).result, Found::present);
    const std::string never = to_cp932("never_" + GetParam().listed);
    for (Search search : {Search::probe, Search::listed_again}) {
        EXPECT_EQ(check(never, RunKind::dry_run, search).result, Found::gone);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondListing,
    testing::Values(RelistedSpelling{"the same bytes", "clip.flv", "clip.flv"},
                    RelistedSpelling{"stored in CP932, held in UTF-8", "花火.flv", "花火.flv"},
                    RelistedSpelling{"decomposed as macOS stores it", "ド.flv",
                                     "\xE3\x83\x88\xE3\x82\x99.flv"},
                    RelistedSpelling{"wave dash of the JIS mapping", "夏\xEF\xBD\x9E.flv",
                                     "夏\xE3\x80\x9C.flv"},
                    RelistedSpelling{"another letter case", "Clip.FLV", "clip.flv"}),
    [](const testing::TestParamInfo<RelistedSpelling>& info) {
        return case_name(info.param.what);
    });

struct Trust {
    const char* what;
    NameEscapes escapes;
    // A name in movie that no key stands for.
    std::string unkeyed;
    bool answered;
};

class SecondListingTrust : public VideoCheck, public testing::WithParamInterface<Trust> {};

// The second listing answers for the entries the first lacks only where
// both show every name as it is looked up; otherwise each is looked for. A
// video removed after the second listing was made tells which answered: the
// listing, made before any move, still shows it; a look does not.
TEST_P(SecondListingTrust, AnswersOnlyWhereItShowsEveryName) {
    if (!GetParam().unkeyed.empty() && !platform::names_are_bytes) {
        GTEST_SKIP() << "every name here is Unicode";
    }
    relist(GetParam().escapes);
    collection_.add_video("made_since.flv");
    collection_.add_video("removed_since.flv");
    if (!GetParam().unkeyed.empty()) {
        collection_.add_video(GetParam().unkeyed);
    }
    EXPECT_EQ(check("made_since.flv", RunKind::dry_run, Search::listed_again).result,
              Found::present);
    std::filesystem::remove(collection_.path("movie/removed_since.flv"));
    EXPECT_EQ(check("removed_since.flv", RunKind::dry_run, Search::listed_again).result,
              GetParam().answered ? Found::present : Found::gone);
    EXPECT_EQ(check("never.flv", RunKind::dry_run, Search::listed_again).result, Found::gone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondListingTrust,
    testing::Values(Trust{"names as they are", NameEscapes::none, "", true},
                    Trust{"a client that escapes names", NameEscapes::percent, "", false},
                    Trust{"a name with no key", NameEscapes::none, "\xFF\xFE.flv", false}),
    [](const testing::TestParamInfo<Trust>& info) { return case_name(info.param.what); });

}  // namespace

namespace {

// A thumbnail pic lists under the list's CP932 bytes is not asked for again
// under the UTF-8 spelling, which pic does not show; a name of no key pic
// shows is asked for under every spelling pic can hold.
TEST_F(VideoCheck, ThumbnailIsAskedForUnlistedSpellingsOnlyWherePicShowsNoneOfItsKey) {
    if (!platform::names_are_bytes) {
        GTEST_SKIP() << "every name here is Unicode";
    }
    const std::string stored = to_cp932("表示.flv");
    collection_.add_thumbnail(stored);
    platform::Result<platform::Directory> pic =
        disk_.open_directory(collection_.path("pic").string().c_str());
    ASSERT_TRUE(pic.ok());
    const PicListing names(disk_, *pic);
    EXPECT_EQ(thumbnails_of(&names, stored, NameEscapes::none),
              std::vector<std::string>{stored + ".jpg"});
    const std::string unlisted = to_cp932("別.flv");
    EXPECT_EQ(thumbnails_of(&names, unlisted, NameEscapes::none),
              (std::vector<std::string>{unlisted + ".jpg", "別.flv.jpg"}));
}

}  // namespace
