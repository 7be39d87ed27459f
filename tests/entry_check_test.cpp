// SPDX-License-Identifier: MIT
// What the check of an entry finds and does, on folders kept in memory:
// whether the video is there, and what becomes of a gone video's
// thumbnail, with every answer a disk or a share may give at the point it
// matters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collection.h"
#include "commit/commit.h"
#include "memory_file_system.h"
#include "messages.h"
#include "test_platform.h"
#include "video_check.h"

namespace {

using Call = MemoryFileSystem::Call;
using Answer = MemoryFileSystem::Answer;

// Movie looked into name by name, as when it could not be listed; listed
// first; or listed first when it held nothing and again before the pass.
enum class Lookup { probe, listing, listed_again };

const std::string HELD = "pic/.qxtidy-removed/tidy";
const std::string EARLIER = "pic/.qxtidy-removed/earlier";

// Why a call failed, as a row of the tables gives it.
enum class Why { access_denied, io_error, busy, other_volume, name_too_long, name_taken };

platform::SystemError error_of(Why why) {
    switch (why) {
        case Why::access_denied:
            return system_error(Condition::access_denied);
        case Why::io_error:
            return system_error(Condition::io_error);
        case Why::busy:
            return system_error(Condition::busy);
        case Why::other_volume:
            return system_error(Condition::other_volume);
        case Why::name_too_long:
            return system_error(Condition::name_too_long);
        case Why::name_taken:
            break;
    }
    return platform::name_exists;
}

struct Given {
    Call call;
    std::string path;
    Answer::Kind kind;
    // For a failure.
    std::optional<Why> why;
};

struct CheckCase {
    const char* what;
    std::string name{};
    // Paths from the collection's folder; movie, pic and the tidy's
    // holding folder are there.
    std::vector<std::string> files{};
    std::vector<std::string> folders{};
    // Names in the holding folder once the tidy has made it.
    std::vector<std::string> held_before{};
    std::vector<Given> answers{};
    // Movie's listing fails after this many names.
    std::optional<std::size_t> movie_listing_fails_after{};
    Found found = Found::present;
    // Why the video's look failed, for an entry kept with a notice.
    std::optional<Why> uncertain{};
    // Why the thumbnail could not be taken out, and stayed in pic.
    std::optional<Why> left_behind{};
    // Why the thumbnail an earlier tidy holds in EARLIER could not be
    // carried into the new holding folder.
    std::optional<Why> not_carried{};
    // The names in pic and in the holding folder afterwards, and how many
    // thumbnails the run counts as held.
    std::vector<std::string> pic{};
    std::vector<std::string> held{};
    std::int32_t counted_held = 0;
};

using table_cases::PrintTo;

class EntryCheck : public testing::TestWithParam<std::tuple<CheckCase, Lookup>> {
  protected:
    struct Checked {
        Found found;
        VideoStatus status;
        std::string out;
        std::string err;
    };

    // Checks the entry as a tidy's entry pass does, the thumbnails taken out
    // by the probe into a holding folder that holds `held_before`.
    Checked check(const std::string& name, Lookup lookup,
                  const std::vector<std::string>& held_before) {
        const VideoFolders folders = open_video_folders(disk_);
        std::optional<MovieListing> listing;
        std::optional<MovieListing> listed_again;
        if (lookup == Lookup::listing) {
            listing.emplace(disk_, folders.movie);
        }
        if (lookup == Lookup::listed_again) {
            disk_.add_folder("empty");
            listing.emplace(disk_, *disk_.open_directory("empty"));
            listed_again.emplace(disk_, folders.movie, *listing);
        }
        const PicListing pic_names(disk_, *folders.pic);
        HeldThumbnails held(disk_, *folders.pic, "tidy");
        for (const std::string& file : held_before) {
            disk_.add_file(HELD + "/" + file);
        }
        const VideoSearch search{disk_, folders.movie, listing ? &*listing : nullptr,
                                 listed_again ? &*listed_again : nullptr,
                                 PicTakenOutAhead{pic_names, *folders.pic, held}};
        flush_console();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        VideoStatus status = probe_video(search, {name, ""});
        take_out_thumbnails_ahead(search, status);
        const Found found = check_video(folders, name, status, RunKind::tidy, 7);
        flush_console();
        std::string err = testing::internal::GetCapturedStderr();
        return {found, status, testing::internal::GetCapturedStdout(), std::move(err)};
    }

    std::vector<std::string> thumbnails() const {
        std::vector<std::string> names = disk_.names_in("pic");
        std::erase(names, ".qxtidy-removed");
        return names;
    }

    MemoryFileSystem disk_;
};

std::string reason(const std::string& file, Why why) {
    return file + ": " + platform::error_text(error_of(why)) + "\n";
}

TEST_P(EntryCheck, FindsAndTakesOutAsTheFoldersAnswer) {
    const auto& [test_case, lookup] = GetParam();
    disk_.add_folder("movie");
    disk_.add_folder("pic");
    for (const std::string& file : test_case.files) {
        disk_.add_file(file);
    }
    for (const std::string& folder : test_case.folders) {
        disk_.add_folder(folder);
    }
    for (const Given& given : test_case.answers) {
        const platform::SystemError error =
            given.why ? error_of(*given.why) : platform::SystemError{};
        disk_.answer_next(given.call, given.path, {given.kind, error});
    }
    if (test_case.movie_listing_fails_after) {
        disk_.fail_listing_after("movie", *test_case.movie_listing_fails_after,
                                 system_error(Condition::io_error));
    }
    const std::string& name = test_case.name;
    const std::string thumbnail = name + ".jpg";
    std::string out;
    std::string err;
    if (test_case.uncertain) {
        err += format_message(MSG_VIDEO_UNCERTAIN, name) + reason(name, *test_case.uncertain);
    }
    if (test_case.found == Found::gone) {
        out += format_message(MSG_VIDEO_MISSING, name) + format_message(MSG_DELETE_THUMBNAIL);
    }
    if (test_case.left_behind) {
        err += format_message(MSG_THUMBNAIL_NOT_REMOVED, thumbnail) +
               reason(thumbnail, *test_case.left_behind);
    }
    if (test_case.not_carried) {
        const std::string path = EARLIER + "/" + thumbnail;
        err +=
            format_message(MSG_THUMBNAIL_NOT_CARRIED, path) + reason(path, *test_case.not_carried);
    }

    const Checked checked = check(name, lookup, test_case.held_before);
    EXPECT_EQ(checked.found, test_case.found);
    EXPECT_EQ(checked.out, out);
    EXPECT_EQ(checked.err, err);
    EXPECT_EQ(thumbnails(), test_case.pic);
    EXPECT_EQ(disk_.names_in(HELD), test_case.held);
    EXPECT_EQ(checked.status.held, test_case.counted_held);
}

// Each row once for each way movie is looked into; where the look at the
// video fails, not after two listings, which both show it is not there.
std::vector<std::tuple<CheckCase, Lookup>> either_way(const std::vector<CheckCase>& cases) {
    std::vector<std::tuple<CheckCase, Lookup>> rows;
    for (const CheckCase& test_case : cases) {
        rows.emplace_back(test_case, Lookup::probe);
        rows.emplace_back(test_case, Lookup::listing);
        if (!test_case.uncertain) {
            rows.emplace_back(test_case, Lookup::listed_again);
        }
    }
    return rows;
}

std::string row_name(const testing::TestParamInfo<std::tuple<CheckCase, Lookup>>& info) {
    const auto& [test_case, lookup] = info.param;
    switch (lookup) {
        case Lookup::probe:
            return case_name(test_case.what) + "_probe";
        case Lookup::listing:
            return case_name(test_case.what) + "_listing";
        case Lookup::listed_again:
            break;
    }
    return case_name(test_case.what) + "_listed_again";
}

// Whether the video is there: present, gone, or kept since the look could
// not tell. Only "not there" is gone.
INSTANTIATE_TEST_SUITE_P(
    Presence, EntryCheck,
    testing::ValuesIn(either_way({
        {.what = "present video keeps its thumbnail",
         .name = "clip.flv",
         .files = {"movie/clip.flv", "pic/clip.flv.jpg"},
         .found = Found::present,
         .pic = {"clip.flv.jpg"}},
        {.what = "gone video loses only its own thumbnail",
         .name = "clip.flv",
         .files = {"pic/clip.flv.jpg", "pic/clip.flv2.jpg", "pic/clip.jpg"},
         .found = Found::gone,
         .pic = {"clip.flv2.jpg", "clip.jpg"},
         .held = {"clip.flv.jpg"},
         .counted_held = 1},
        {.what = "gone video without thumbnail", .name = "gone.flv", .found = Found::gone},
        {.what = "folder of the video's name is no video",
         .name = "clip.flv",
         .files = {"pic/clip.flv.jpg"},
         .folders = {"movie/clip.flv"},
         .found = Found::gone,
         .held = {"clip.flv.jpg"},
         .counted_held = 1},
        {.what = "folder named like the thumbnail stays",
         .name = "clip.flv",
         .folders = {"pic/clip.flv.jpg"},
         .found = Found::gone,
         .pic = {"clip.flv.jpg"}},
        {.what = "look refused keeps the entry",
         .name = "clip.flv",
         .files = {"pic/clip.flv.jpg"},
         .answers = {{SEAM_CALL(probe_file), "movie/clip.flv", Answer::Kind::failure,
                      Why::access_denied}},
         .found = Found::present,
         .uncertain = Why::access_denied,
         .pic = {"clip.flv.jpg"}},
        {.what = "look failing on the disk keeps the entry",
         .name = "clip.flv",
         .files = {"pic/clip.flv.jpg"},
         .answers = {{SEAM_CALL(probe_file), "movie/clip.flv", Answer::Kind::failure,
                      Why::io_error}},
         .found = Found::present,
         .uncertain = Why::io_error,
         .pic = {"clip.flv.jpg"}},
        {.what = "listing failing part way answers nothing",
         .name = "b.flv",
         .files = {"movie/a.flv", "movie/b.flv", "pic/b.flv.jpg"},
         .movie_listing_fails_after = 1,
         .found = Found::present,
         .pic = {"b.flv.jpg"}},
    })),
    row_name);

// What becomes of a gone video's thumbnail: held for the undo, or, where
// the holding folder cannot take it, removed; what neither can be done to
// stays, said.
INSTANTIATE_TEST_SUITE_P(
    Thumbnails, EntryCheck,
    testing::ValuesIn(either_way({
        {.what = "name taken in the holding folder",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .held_before = {"gone.flv.jpg"},
         .found = Found::gone,
         .left_behind = Why::name_taken,
         .pic = {"gone.flv.jpg"},
         .held = {"gone.flv.jpg"}},
        {.what = "move failing stays in pic",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg", Answer::Kind::failure,
                      Why::io_error}},
         .found = Found::gone,
         .left_behind = Why::io_error,
         .pic = {"gone.flv.jpg"}},
        // The share lost the reply: the file is held, and counted so.
        {.what = "move reported failed that happened",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg",
                      Answer::Kind::failure_after_doing_it, Why::io_error}},
         .found = Found::gone,
         .held = {"gone.flv.jpg"},
         .counted_held = 1},
        // What cannot be held is never removed instead: it stays in pic,
        // also where the holding folder cannot take its name.
        {.what = "move to another volume stays in pic",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg", Answer::Kind::failure,
                      Why::other_volume}},
         .found = Found::gone,
         .left_behind = Why::other_volume,
         .pic = {"gone.flv.jpg"}},
        {.what = "listed name too long in the holding folder stays in pic",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg", Answer::Kind::failure,
                      Why::name_too_long}},
         .found = Found::gone,
         .left_behind = Why::name_too_long,
         .pic = {"gone.flv.jpg"}},
        {.what = "busy thumbnail stays in pic",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg", Answer::Kind::failure, Why::busy}},
         .found = Found::gone,
         .left_behind = Why::busy,
         .pic = {"gone.flv.jpg"}},
        // The list was put back by hand: the thumbnail is only in the
        // earlier tidy's folder, and goes into the new one before that one
        // is deleted.
        {.what = "thumbnail only an earlier tidy holds is carried",
         .name = "gone.flv",
         .files = {EARLIER + "/gone.flv.jpg"},
         .found = Found::gone,
         .held = {"gone.flv.jpg"},
         .counted_held = 1},
        {.what = "thumbnail in pic is taken, not the earlier tidy's",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg", EARLIER + "/gone.flv.jpg"},
         .found = Found::gone,
         .held = {"gone.flv.jpg"},
         .counted_held = 1},
        {.what = "carry failing keeps the earlier tidy's thumbnail, named",
         .name = "gone.flv",
         .files = {EARLIER + "/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), EARLIER + "/gone.flv.jpg", Answer::Kind::failure,
                      Why::io_error}},
         .found = Found::gone,
         .not_carried = Why::io_error},
        {.what = "thumbnail gone before its move",
         .name = "gone.flv",
         .files = {"pic/gone.flv.jpg"},
         .answers = {{SEAM_CALL(move_file), "pic/gone.flv.jpg", Answer::Kind::not_there,
                      std::nullopt}},
         .found = Found::gone,
         .pic = {"gone.flv.jpg"}},
    })),
    row_name);

}  // namespace
