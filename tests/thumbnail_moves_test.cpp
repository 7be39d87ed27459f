// SPDX-License-Identifier: MIT
// The moves of thumbnails on folders kept in memory: a file system that
// refuses to rename without replacing is learned once, every later move into
// the run's own holding folder is one plain rename, and nothing is ever
// replaced; the names placed there are claimed once, whichever thread asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commit/commit.h"
#include "commit/thumbnail_moves.h"
#include "memory_file_system.h"
#include "messages.h"
#include "test_platform.h"

namespace {

using Call = MemoryFileSystem::Call;
using Answer = MemoryFileSystem::Answer;

const std::string HELD = "pic/.qxtidy-removed/tidy";

enum class Into { own_folder, pic };

struct MovesCase {
    const char* what;
    // The file system answers every move that is not to replace so.
    std::optional<Condition> refusal{};
    // The first name's moves are each answered so, whatever they ask.
    std::vector<Condition> first_answers{};
    Into into = Into::own_folder;
    // Every move asked for, and the names that stayed where they were.
    std::vector<std::string> asked{};
    std::vector<std::string> stayed{};
};

// What a move did; nothing where it failed.
std::optional<platform::Moved> outcome(const platform::Result<platform::Moved>& moved) {
    return moved ? std::optional(*moved) : std::nullopt;
}

void PrintTo(const MovesCase& test_case, std::ostream* out) {
    *out << test_case.what;
}

class Moves : public testing::TestWithParam<MovesCase> {};

TEST_P(Moves, LearnTheRefusalOnceAndNeverReplace) {
    const MovesCase& test_case = GetParam();
    if (test_case.refusal && platform::no_replace_refusal(system_error(*test_case.refusal)) ==
                                 platform::NoReplaceRefusal::none) {
        GTEST_SKIP() << "this platform's moves never replace in their one call";
    }
    MemoryFileSystem disk;
    const std::string from = test_case.into == Into::pic ? HELD : std::string("pic");
    const std::string to = test_case.into == Into::pic ? std::string("pic") : HELD;
    disk.add_folder(HELD);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        disk.add_file(from + "/" + name, name);
    }
    if (test_case.refusal) {
        disk.refuse_no_replace_moves(system_error(*test_case.refusal));
    }
    for (Condition answer : test_case.first_answers) {
        disk.answer_next(SEAM_CALL(move_file), from + "/a.jpg",
                         Answer::failure(system_error(answer)));
    }
    const platform::Result<platform::Directory> source = disk.open_directory(from.c_str());
    const platform::Result<platform::Directory> target = disk.open_directory(to.c_str());
    ASSERT_TRUE(source && target);
    ThumbnailMoves moves(disk);
    std::vector<std::string> stayed;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const platform::Result<platform::Moved> moved =
            test_case.into == Into::pic ? moves.move_keeping(*source, name, *target, true)
                                        : moves.move_into_own(*source, name, *target, true);
        if (!moved || *moved != platform::Moved::moved) {
            stayed.push_back(name);
            EXPECT_EQ(disk.bytes_of(from + "/" + name), name);
        } else {
            EXPECT_EQ(disk.bytes_of(to + "/" + name), name);
        }
    }
    EXPECT_EQ(disk.moves_asked(), test_case.asked);
    EXPECT_EQ(stayed, test_case.stayed);
}

// A move that was answered without reaching the memory's folders is not in
// the list of moves asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, Moves,
    testing::Values(
        MovesCase{
            .what = "one flagged call each where the flag is taken",
            .asked = {"never pic/a.jpg " + HELD + "/a.jpg", "never pic/b.jpg " + HELD + "/b.jpg",
                      "never pic/c.jpg " + HELD + "/c.jpg"}},
        MovesCase{
            .what = "EINVAL learned once a plain retry is done",
            .refusal = Condition::invalid_argument,
            .asked = {"never pic/a.jpg " + HELD + "/a.jpg", "plain pic/a.jpg " + HELD + "/a.jpg",
                      "plain pic/b.jpg " + HELD + "/b.jpg", "plain pic/c.jpg " + HELD + "/c.jpg"}},
        MovesCase{
            .what = "not supported learned at once",
            .refusal = Condition::not_supported,
            .asked = {"never pic/a.jpg " + HELD + "/a.jpg", "plain pic/a.jpg " + HELD + "/a.jpg",
                      "plain pic/b.jpg " + HELD + "/b.jpg", "plain pic/c.jpg " + HELD + "/c.jpg"}},
        // The first name is refused by both calls: a name the file system
        // will not take teaches nothing, and stays where it was.
        MovesCase{
            .what = "EINVAL to both calls is a bad name",
            .refusal = Condition::invalid_argument,
            .first_answers = {Condition::invalid_argument, Condition::invalid_argument},
            .asked = {"never pic/b.jpg " + HELD + "/b.jpg", "plain pic/b.jpg " + HELD + "/b.jpg",
                      "plain pic/c.jpg " + HELD + "/c.jpg"},
            .stayed = {"a.jpg"}},
        MovesCase{
            .what = "EINVAL to a name where the flag is taken",
            .first_answers = {Condition::invalid_argument, Condition::invalid_argument},
            .asked = {"never pic/b.jpg " + HELD + "/b.jpg", "never pic/c.jpg " + HELD + "/c.jpg"},
            .stayed = {"a.jpg"}},
        // Other programs write in pic without the lock: never a plain rename.
        MovesCase{.what = "into pic without the flag, never plainly",
                  .refusal = Condition::invalid_argument,
                  .into = Into::pic,
                  .asked = {"never " + HELD + "/a.jpg pic/a.jpg",
                            "without_flag " + HELD + "/a.jpg pic/a.jpg",
                            "without_flag " + HELD + "/b.jpg pic/b.jpg",
                            "without_flag " + HELD + "/c.jpg pic/c.jpg"}}));

// Two entries name one thumbnail that pic has again (the player made it
// anew) after an earlier tidy's copy was carried into the new holding
// folder: on a file system that refuses the flag, the plain rename of pic's
// must not replace the carried one.
TEST(HeldThumbnailsMoves, PlainRenameNeverMeetsANamePlacedBefore) {
    MemoryFileSystem disk;
    disk.add_folder("pic/.qxtidy-removed/earlier");
    disk.add_file("pic/.qxtidy-removed/earlier/a.jpg", "carried");
    disk.add_file("pic/b.jpg", "b");
    disk.add_file("pic/c.jpg", "c");
    if (platform::no_replace_refusal(system_error(Condition::invalid_argument)) !=
        platform::NoReplaceRefusal::none) {
        disk.refuse_no_replace_moves(system_error(Condition::invalid_argument));
    }
    const platform::Result<platform::Directory> pic = disk.open_directory("pic");
    ASSERT_TRUE(pic);
    HeldThumbnails held(disk, *pic, "tidy");
    ASSERT_EQ(held.earlier().size(), 1u);
    // The refusal learned, by b's move.
    EXPECT_EQ(outcome(held.take_in("b.jpg", true)), platform::Moved::moved);
    EXPECT_EQ(outcome(held.carry_in(*held.earlier().front(), "a.jpg")), platform::Moved::moved);
    disk.add_file("pic/a.jpg", "made anew");
    EXPECT_EQ(outcome(held.take_in("a.jpg", true)), platform::Moved::not_there);
    EXPECT_EQ(outcome(held.take_in("c.jpg", true)), platform::Moved::moved);
    EXPECT_EQ(disk.bytes_of(HELD + "/a.jpg"), "carried");
    EXPECT_EQ(disk.bytes_of("pic/a.jpg"), "made anew");
    EXPECT_EQ(disk.names_in(HELD), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_TRUE(held.let_go_of_earlier().kept.empty());
}

// The workers start their moves at once. Where the file system refuses the
// flag, only the first asks with it: the others wait for its answer and move
// plainly. The first move is held at the file system until another move
// reaches it (which none may), or for a bounded time.
TEST(MovesStartedAtOnce, OnlyTheFirstAsksWithTheFlag) {
    if (platform::no_replace_refusal(system_error(Condition::invalid_argument)) ==
        platform::NoReplaceRefusal::none) {
        GTEST_SKIP() << "this platform's moves never replace in their one call";
    }
    constexpr int WORKERS = 8;
    MemoryFileSystem disk;
    disk.add_folder(HELD);
    std::vector<std::string> names;
    for (int i = 0; i < WORKERS; ++i) {
        names.push_back(std::to_string(i) + ".jpg");
        disk.add_file("pic/" + names.back(), names.back());
    }
    disk.refuse_no_replace_moves(system_error(Condition::invalid_argument));
    std::mutex reached_lock;
    std::condition_variable reached;
    int moves_reached = 0;
    disk.before_each_move([&](const std::string&) {
        std::unique_lock<std::mutex> hold(reached_lock);
        if (++moves_reached == 1) {
            reached.wait_for(hold, std::chrono::milliseconds(300),
                             [&] { return moves_reached > 1; });
        } else {
            reached.notify_all();
        }
    });
    const platform::Result<platform::Directory> pic = disk.open_directory("pic");
    const platform::Result<platform::Directory> held = disk.open_directory(HELD.c_str());
    ASSERT_TRUE(pic && held);
    ThumbnailMoves moves(disk);
    std::vector<std::thread> workers;
    std::vector<std::optional<platform::Moved>> moved(WORKERS);
    for (int i = 0; i < WORKERS; ++i) {
        workers.emplace_back(
            [&, i] { moved[i] = outcome(moves.move_into_own(*pic, names[i], *held, true)); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::vector<std::string> asked = disk.moves_asked();
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                            [](const std::string& move) { return move.starts_with("never "); }),
              1);
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(WORKERS + 1));
    for (int i = 0; i < WORKERS; ++i) {
        EXPECT_EQ(moved[i], platform::Moved::moved) << names[i];
        EXPECT_EQ(disk.bytes_of(HELD + "/" + names[i]), names[i]);
    }
}

// Threads claiming the same names, released together: each name is had by
// exactly one of them.
TEST(PlacedNames, EachNameIsClaimedOnceWhateverThreadAsks) {
    PlacedNames placed;
    constexpr int THREADS = 8;
    const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    std::vector<int> claimed(names.size());
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<std::vector<bool>> won(THREADS, std::vector<bool>(names.size()));
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (!go) {
                std::this_thread::yield();
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                won[t][i] = placed.claim(names[i]);
            }
        });
    }
    while (ready < THREADS) {
        std::this_thread::yield();
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        int winners = 0;
        for (int t = 0; t < THREADS; ++t) {
            winners += won[t][i];
        }
        EXPECT_EQ(winners, 1) << names[i];
    }
    placed.give_up("b.jpg");
    EXPECT_TRUE(placed.claim("b.jpg"));
    EXPECT_FALSE(placed.claim("a.jpg"));
}

// More names than are kept aside before they are merged in order: each is
// had once, before and after the merges, and one given up, wherever it is
// kept, can be claimed again.
TEST(PlacedNames, ManyNamesAreEachClaimedOnce) {
    PlacedNames placed;
    constexpr int NAMES = 3000;
    for (int i = 0; i < NAMES; ++i) {
        EXPECT_TRUE(placed.claim(std::to_string(i) + ".jpg")) << i;
    }
    for (int i = 0; i < NAMES; ++i) {
        EXPECT_FALSE(placed.claim(std::to_string(i) + ".jpg")) << i;
    }
    for (const char* name : {"0.jpg", "1500.jpg", "2999.jpg"}) {
        placed.give_up(name);
        EXPECT_TRUE(placed.claim(name)) << name;
        EXPECT_FALSE(placed.claim(name)) << name;
    }
}

}  // namespace

namespace {

// A disk mounted on the holding folders: no thumbnail could be moved there in
// one step, so the run ends before any change, the folder it made removed.
TEST(HeldThumbnailsMoves, HoldOnAnotherDeviceEndsTheRunBeforeAnyChange) {
    MemoryFileSystem disk;
    disk.add_folder("pic/.qxtidy-removed");
    disk.add_file("pic/a.jpg");
    disk.mount_other_device("pic/.qxtidy-removed");
    const platform::Result<platform::Directory> pic = disk.open_directory("pic");
    ASSERT_TRUE(pic);
    testing::internal::CaptureStderr();
    EXPECT_THROW(HeldThumbnails(disk, *pic, "tidy"), RunFailed);
    flush_console();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(HELD), std::string::npos) << err;
    EXPECT_FALSE(disk.has_folder(HELD));
    EXPECT_TRUE(disk.has_file("pic/a.jpg"));
}

// An earlier holding folder whose listing failed part way may hold the
// thumbnail of an entry taken out again, which could not be found to be
// carried: it is kept, not deleted with the others.
TEST(HeldThumbnailsMoves, EarlierHoldThatCannotBeListedIsKept) {
    MemoryFileSystem disk;
    disk.add_file("pic/.qxtidy-removed/listed/a.jpg");
    disk.add_file("pic/.qxtidy-removed/unlisted/b.jpg");
    disk.fail_listing_after("pic/.qxtidy-removed/unlisted", 0, system_error(Condition::io_error));
    const platform::Result<platform::Directory> pic = disk.open_directory("pic");
    ASSERT_TRUE(pic);
    HeldThumbnails held(disk, *pic, "tidy");
    EXPECT_EQ(held.earlier().size(), 2u);
    EXPECT_EQ(held.let_go_of_earlier().kept, std::vector<std::string>{"unlisted"});
    EXPECT_TRUE(held.earlier().empty()) << "closed, so that Windows can delete them";
}

}  // namespace
