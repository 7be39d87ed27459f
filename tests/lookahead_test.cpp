// SPDX-License-Identifier: MIT
// The lookahead with its scan and its probes stood in for: workers are held
// and released at chosen points, so that orderings a disk shows once in a
// thousand runs happen every time.
#include "lookahead.h"

#include <gtest/gtest.h>

#include <chrono>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "collection.h"
#include "commit/commit.h"
#include "folders.h"
#include "memory_file_system.h"
#include "messages.h"
#include "system_error.h"
#include "test_platform.h"

namespace {

struct Line {
    LineEvent event;
    std::string name;
};

// `entries` named lines, each run of them preceded by `gap` silent ones.
std::vector<Line> lines_with_gaps(int runs, int entries, int gap) {
    std::vector<Line> lines{{LineEvent::entry, "first.flv"}};
    for (int run = 0; run < runs; ++run) {
        lines.insert(lines.end(), gap, Line{LineEvent::silent_line, ""});
        for (int entry = 0; entry < entries; ++entry) {
            lines.push_back(
                {LineEvent::entry, std::to_string(run) + "-" + std::to_string(entry) + ".flv"});
        }
    }
    return lines;
}

// Plays the lines back as the scan would and records every probe. Workers
// wait before claiming while the claim gate is shut, and in the probe of a
// held name while the probe gate is; `on_scan` runs on the calling thread
// just before the line of that index is handed out.
class ScriptedWork {
  public:
    explicit ScriptedWork(std::vector<Line> lines) : lines_(std::move(lines)) {}

    LookaheadWork work() {
        return {[this](EntryNames& names, platform::SystemError&) { return scan(names.name); },
                [this](const EntryNames& names) { return probe(names.name); },
                [this] { wait_at_gate(); }};
    }

    void shut_claim_gate() { set_gate(claim_gate_open_, false); }
    void open_claim_gate() { set_gate(claim_gate_open_, true); }
    void hold_probes_of(std::set<std::string> names) {
        std::lock_guard lock(mutex_);
        held_names_ = std::move(names);
    }
    void open_probe_gate() { set_gate(probe_gate_open_, true); }
    void on_scan(std::size_t index, std::function<void()> action) {
        scan_actions_[index] = std::move(action);
    }

    // Waits until a worker has probed at least one entry.
    void wait_for_a_worker_probe() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return worker_probes_ > 0; });
    }
    void wait_until_probes_running(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return probes_running_ == count; });
    }
    void wait_until_probes_running_at_least(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return probes_running_ >= count; });
    }
    // Waits until `count` claims were set out on, the first of each worker
    // among them.
    void wait_until_claims_begun(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return claims_begun_ >= count; });
    }

    std::map<std::string, int> probe_counts() {
        std::lock_guard lock(mutex_);
        return probe_counts_;
    }
    int worker_probes() {
        std::lock_guard lock(mutex_);
        return worker_probes_;
    }
    int probes_running() {
        std::lock_guard lock(mutex_);
        return probes_running_;
    }
    const std::vector<Line>& lines() const { return lines_; }

  private:
    LineEvent scan(std::string& name) {
        if (next_ == lines_.size()) {
            return LineEvent::end_of_list;
        }
        if (auto action = scan_actions_.find(next_); action != scan_actions_.end()) {
            action->second();
        }
        name = lines_[next_].name;
        return lines_[next_++].event;
    }

    VideoStatus probe(const std::string& name) {
        const bool on_worker = std::this_thread::get_id() != calling_thread_;
        std::unique_lock lock(mutex_);
        ++probe_counts_[name];
        ++probes_running_;
        worker_probes_ += on_worker;
        changed_.notify_all();
        if (on_worker && held_names_.count(name)) {
            changed_.wait(lock, [&] { return probe_gate_open_; });
        }
        --probes_running_;
        changed_.notify_all();
        VideoStatus status;
        status.thumbnails = {name};
        status.probe = name.size() % 2 ? platform::Probe::present : platform::Probe::missing;
        return status;
    }

    void wait_at_gate() {
        std::unique_lock lock(mutex_);
        ++claims_begun_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return claim_gate_open_; });
    }

    void set_gate(bool& gate, bool open) {
        {
            std::lock_guard lock(mutex_);
            gate = open;
        }
        changed_.notify_all();
    }

    const std::vector<Line> lines_;
    std::size_t next_ = 0;
    std::map<std::size_t, std::function<void()>> scan_actions_;
    const std::thread::id calling_thread_ = std::this_thread::get_id();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool claim_gate_open_ = true;
    bool probe_gate_open_ = false;
    std::set<std::string> held_names_;
    std::map<std::string, int> probe_counts_;
    int worker_probes_ = 0;
    int probes_running_ = 0;
    int claims_begun_ = 0;
};

struct Read {
    std::int32_t line;
    std::string name;
    std::vector<std::string> readings;
};

// What the pass prints is not looked at here; it is kept off the test's own
// output, also when the pass ends on a failure.
class DiscardedConsole {
  public:
    DiscardedConsole() {
        flush_console();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~DiscardedConsole() {
        flush_console();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
    DiscardedConsole(const DiscardedConsole&) = delete;
    DiscardedConsole& operator=(const DiscardedConsole&) = delete;
};

// Reads entries until the end, or until `stop_after` of them.
std::vector<Read> read_all(EntryLookahead& entries, std::size_t stop_after = SIZE_MAX) {
    DiscardedConsole console;
    std::vector<Read> read;
    std::int32_t entry_line = 1;
    while (read.size() < stop_after) {
        const ProbedEntry* entry = entries.read_next_entry(entry_line);
        if (!entry) {
            break;
        }
        read.push_back({entry_line - 1, entry->name, entry->status.thumbnails});
    }
    return read;
}

// Every named line comes out once, in order, at its own line number, with
// the status of its own probe; every name was probed exactly once.
void expect_each_entry_probed_once(ScriptedWork& script, const std::vector<Read>& read) {
    std::vector<Read> expected;
    for (std::size_t i = 0; i < script.lines().size(); ++i) {
        const Line& line = script.lines()[i];
        if (line.event == LineEvent::entry) {
            expected.push_back({static_cast<std::int32_t>(i + 1), line.name, {line.name}});
        }
    }
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].line, expected[i].line);
        EXPECT_EQ(read[i].name, expected[i].name);
        EXPECT_EQ(read[i].readings, expected[i].readings) << "status of another entry";
    }
    for (const auto& [name, count] : script.probe_counts()) {
        EXPECT_EQ(count, 1) << name;
    }
    EXPECT_EQ(script.probe_counts().size(), expected.size());
}

// The workers stand still (as they do on one busy CPU) while the calling
// thread passes a long run of lines without a name and refills the window;
// they are let go in the middle of the refill, and must not take a slot
// that is being reused.
TEST(EntryLookahead, WorkersHeldWhileNamelessLinesPassTakeNoReusedSlot) {
    ScriptedWork script(lines_with_gaps(3, 300, 200));
    script.shut_claim_gate();
    script.on_scan(300, [&] {
        script.open_claim_gate();
        script.wait_for_a_worker_probe();
    });
    std::vector<Read> read;
    {
        EntryLookahead entries(script.work(), 1'000'000, 2);
        read = read_all(entries);
    }
    EXPECT_GT(script.worker_probes(), 0);
    expect_each_entry_probed_once(script, read);
}

using table_cases::PrintTo;

struct RunCase {
    const char* what;
    std::size_t workers;
    int runs;
    int entries;
    int gap;
};

class EntryLookaheadRuns : public testing::TestWithParam<RunCase> {};

// Workers waiting for entries are woken one by another, not all at once:
// for a batch whose every probe waits, as on a share, none may be left
// idle. The pass reads on a thread of its own, so that its probes are held
// too; unless at least all but one of the workers wake, fewer probes than
// workers ever run at once, and this waits for ever.
TEST(EntryLookahead, EveryIdleWorkerWakesForEntriesThatWait) {
    constexpr int WORKERS = 5;
    std::vector<Line> lines;
    std::set<std::string> names;
    for (int entry = 0; entry < 2 * WORKERS; ++entry) {
        lines.push_back({LineEvent::entry, std::to_string(entry) + ".flv"});
        names.insert(lines.back().name);
    }
    ScriptedWork script(lines);
    script.hold_probes_of(names);
    EntryLookahead entries(script.work(), static_cast<std::int64_t>(lines.size()), WORKERS);
    // Each worker is on its way to wait before the first batch is scanned.
    script.wait_until_claims_begun(WORKERS);
    std::vector<Read> read;
    std::thread pass([&] { read = read_all(entries); });
    script.wait_until_probes_running_at_least(WORKERS);
    script.open_probe_gate();
    pass.join();
    expect_each_entry_probed_once(script, read);
}

TEST_P(EntryLookaheadRuns, HandsOutEveryEntryInOrderProbedOnce) {
    const RunCase& run = GetParam();
    ScriptedWork script(lines_with_gaps(run.runs, run.entries, run.gap));
    std::vector<Read> read;
    {
        EntryLookahead entries(script.work(), 1'000'000, run.workers);
        read = read_all(entries);
    }
    expect_each_entry_probed_once(script, read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryLookaheadRuns,
    testing::Values(RunCase{"one at a time", 0, 4, 50, 300},
                    RunCase{"one worker, long gaps", 1, 6, 40, 600},
                    RunCase{"many workers, short gaps", 16, 20, 30, 3},
                    RunCase{"many workers, gaps longer than the window", 16, 5, 100, 1000}),
    [](const testing::TestParamInfo<RunCase>& info) { return case_name(info.param.what); });

TEST(EntryLookahead, StopsAtTheBoundOnEntries) {
    ScriptedWork script(lines_with_gaps(1, 10, 5));
    EntryLookahead entries(script.work(), 4, 4);
    std::vector<Read> read = read_all(entries);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read.back().name, "0-2.flv");
}

// A failure met in the middle of the pass unwinds through the lookahead,
// which ends it on the calling thread and joins its workers.
TEST(EntryLookahead, AFailureInThePassEndsIt) {
    std::vector<Line> lines = lines_with_gaps(2, 200, 50);
    lines.insert(lines.begin() + 300, Line{LineEvent::read_failed, ""});
    ScriptedWork script(std::move(lines));
    std::vector<Read> read;
    EXPECT_THROW(
        {
            EntryLookahead entries(script.work(), 1'000'000, 8);
            read_all(entries);
        },
        RunFailed);
    EXPECT_EQ(script.probes_running(), 0);
}

// The names of entries 10 to 99 of lines_with_gaps(1, 100, 0), whose probes
// the tests below hold.
std::set<std::string> names_from_the_tenth_entry_on() {
    std::set<std::string> names;
    for (int entry = 10; entry < 100; ++entry) {
        names.insert("0-" + std::to_string(entry) + ".flv");
    }
    return names;
}

// The driver gives up (a record it cannot write) while workers are in the
// middle of probes: leaving the lookahead waits for every one of them.
TEST(EntryLookahead, GivingUpWaitsForTheProbesInProgress) {
    constexpr int WORKERS = 4;
    ScriptedWork script(lines_with_gaps(1, 100, 0));
    script.hold_probes_of(names_from_the_tenth_entry_on());
    std::thread releaser;
    try {
        EntryLookahead entries(script.work(), 1'000'000, WORKERS);
        read_all(entries, 10);
        // Nobody reads on, so the workers take the next entries and stay.
        script.wait_until_probes_running(WORKERS);
        releaser = std::thread([&] { script.open_probe_gate(); });
        throw RunFailed{};
    } catch (const RunFailed&) {
        EXPECT_EQ(script.probes_running(), 0);
    }
    releaser.join();
}

// An interrupt stops the probes, which remove thumbnails ahead: the entries
// read after that are exactly the ones already probed, in list order,
// however far the workers had got.
TEST(EntryLookahead, AfterStoppingYieldsExactlyTheEntriesProbed) {
    for (const std::size_t workers : {std::size_t{0}, std::size_t{4}}) {
        ScriptedWork script(lines_with_gaps(1, 100, 0));
        script.hold_probes_of(names_from_the_tenth_entry_on());
        std::thread releaser;
        std::vector<Read> read;
        std::vector<Read> rest;
        {
            EntryLookahead entries(script.work(), 1'000'000, workers);
            read = read_all(entries, 10);
            if (workers > 0) {
                // The workers stand in probes ahead; let go, they may take
                // more before they see the stop.
                script.wait_until_probes_running(static_cast<int>(workers));
                releaser = std::thread([&] { script.open_probe_gate(); });
            }
            entries.stop_probing();
            rest = read_all(entries);
        }
        if (releaser.joinable()) {
            releaser.join();
        }
        EXPECT_EQ(read.size() + rest.size(), script.probe_counts().size()) << workers;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            EXPECT_EQ(rest[i].name, "0-" + std::to_string(9 + i) + ".flv") << workers;
            EXPECT_EQ(rest[i].readings, std::vector<std::string>{rest[i].name}) << workers;
        }
        for (const auto& [name, count] : script.probe_counts()) {
            EXPECT_EQ(count, 1) << name;
        }
        EXPECT_EQ(rest.empty(), workers == 0) << workers;
    }
}

// The tool's own probes over folders kept in memory, on as many workers as
// a run may have: every entry comes out in list order with what the look at
// its own video found, each gone video's thumbnail is held exactly once,
// and one whose move fails stays in pic, noted for its entry.
TEST(EntryLookahead, ProbesOverFoldersHoldEachGoneThumbnailOnce) {
    constexpr int ENTRIES = 300;
    auto name_of = [](int i) { return std::to_string(i) + ".flv"; };
    auto is_gone = [](int i) { return i % 3 == 0; };
    auto move_fails = [](int i) { return i % 50 == 6; };
    for (std::size_t workers : {0, 1, 4, 16}) {
        MemoryFileSystem disk;
        disk.add_folder("movie");
        for (int i = 0; i < ENTRIES; ++i) {
            if (!is_gone(i)) {
                disk.add_file("movie/" + name_of(i));
            }
            disk.add_file("pic/" + name_of(i) + ".jpg");
            if (move_fails(i)) {
                disk.answer_next(
                    SEAM_CALL(move_file), "pic/" + name_of(i) + ".jpg",
                    MemoryFileSystem::Answer::failure(system_error(Condition::io_error)));
            }
        }
        const VideoFolders folders = open_video_folders(disk);
        const PicListing pic_names(disk, *folders.pic);
        HeldThumbnails held(disk, *folders.pic, "tidy");
        const VideoSearch search{disk, folders.movie, nullptr, nullptr,
                                 PicTakenOutAhead{pic_names, *folders.pic, held}};
        int scanned = 0;
        LookaheadWork work{[&](EntryNames& names, platform::SystemError&) {
                               if (scanned == ENTRIES) {
                                   return LineEvent::end_of_list;
                               }
                               names.name = name_of(scanned++);
                               names.in_other_layout.clear();
                               return LineEvent::entry;
                           },
                           [&search](const EntryNames& names) {
                               VideoStatus status = probe_video(search, names);
                               take_out_thumbnails_ahead(search, status);
                               return status;
                           },
                           {}};
        EntryLookahead entries(std::move(work), ENTRIES + 1, workers);
        DiscardedConsole console;
        std::int32_t entry_line = 1;
        for (int i = 0; i < ENTRIES; ++i) {
            const ProbedEntry* entry = entries.read_next_entry(entry_line);
            ASSERT_NE(entry, nullptr) << workers << " workers";
            EXPECT_EQ(entry->name, name_of(i));
            EXPECT_EQ(entry->status.probe,
                      is_gone(i) ? platform::Probe::missing : platform::Probe::present);
            EXPECT_EQ(entry->status.held, is_gone(i) && !move_fails(i) ? 1 : 0) << entry->name;
            EXPECT_EQ(entry->status.removal_failures.size(), is_gone(i) && move_fails(i) ? 1u : 0u)
                << entry->name;
        }
        EXPECT_EQ(entries.read_next_entry(entry_line), nullptr);
        for (int i = 0; i < ENTRIES; ++i) {
            const std::string thumbnail = name_of(i) + ".jpg";
            const bool taken_out = is_gone(i) && !move_fails(i);
            EXPECT_EQ(disk.has_file("pic/" + thumbnail), !taken_out) << thumbnail;
            EXPECT_EQ(disk.has_file("pic/.qxtidy-removed/tidy/" + thumbnail), taken_out)
                << thumbnail;
        }
    }
}

// Two entries name one thumbnail, probed on two workers: the first to move
// it is held inside its move until the other's probe is done, which must not
// move it again, since the name is claimed; it is held once, by one entry.
TEST(EntryLookahead, ThumbnailTwoEntriesNameIsMovedOnceWhicheverWorkerComesFirst) {
    MemoryFileSystem disk;
    disk.add_folder("movie");
    disk.add_file("pic/dup.flv.jpg");
    std::mutex mutex;
    std::condition_variable changed;
    int moves_begun = 0;
    int probes_done = 0;
    bool gate_open = false;
    disk.before_each_move([&](const std::string&) {
        std::unique_lock lock(mutex);
        if (++moves_begun == 1) {
            changed.notify_all();
            changed.wait(lock, [&] { return gate_open; });
        }
    });
    const VideoFolders folders = open_video_folders(disk);
    const PicListing pic_names(disk, *folders.pic);
    HeldThumbnails held(disk, *folders.pic, "tidy");
    const VideoSearch search{disk, folders.movie, nullptr, nullptr,
                             PicTakenOutAhead{pic_names, *folders.pic, held}};
    int scanned = 0;
    LookaheadWork work{[&](EntryNames& names, platform::SystemError&) {
                           if (scanned == 2) {
                               return LineEvent::end_of_list;
                           }
                           ++scanned;
                           names.name = "dup.flv";
                           names.in_other_layout.clear();
                           return LineEvent::entry;
                       },
                       [&](const EntryNames& names) {
                           VideoStatus status = probe_video(search, names);
                           take_out_thumbnails_ahead(search, status);
                           const std::lock_guard lock(mutex);
                           ++probes_done;
                           changed.notify_all();
                           return status;
                       },
                       {}};
    // Whichever thread probes the first entry is held in its move; the
    // other probes the second meanwhile, and then lets it go.
    bool other_probe_done_first = false;
    std::thread releaser([&] {
        std::unique_lock lock(mutex);
        // A guard against a hang, not a measure: both happen at once.
        other_probe_done_first = changed.wait_for(
            lock, std::chrono::seconds(30), [&] { return moves_begun >= 1 && probes_done == 1; });
        gate_open = true;
        changed.notify_all();
    });
    EntryLookahead entries(std::move(work), 3, 2);
    std::int32_t entry_line = 1;
    std::int32_t held_count = 0;
    for (int i = 0; i < 2; ++i) {
        const ProbedEntry* entry = entries.read_next_entry(entry_line);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->status.removal_failures.empty());
        held_count += entry->status.held;
    }
    releaser.join();
    EXPECT_TRUE(other_probe_done_first);
    EXPECT_EQ(held_count, 1);
    EXPECT_EQ(moves_begun, 1);
    EXPECT_TRUE(disk.has_file("pic/.qxtidy-removed/tidy/dup.flv.jpg"));
}

}  // namespace
