// SPDX-License-Identifier: MIT
#include "commit/lock_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "collection.h"
#include "commit/lock.h"
#include "locks.h"
#include "memory_file_system.h"

namespace {

using table_cases::PrintTo;

// The run that both writes the lock and judges it in these tests. The values are positional; the
// tests below rely on host "desk", process 4242 and process start "98765".
LockHolder holder() {
    return {"4f3c2a", "b0-01", "desk", 4242, "98765", "2026-12-21 15:49:17 UTC"};
}

TEST(LockText, IsReadBackAsItsHolder) {
    const std::optional<LockRecord> record = parse_lock_text(lock_text(holder()));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->holder, holder());
    EXPECT_FALSE(record->released);
}

TEST(LockText, ReleasedWhenItsFirstLineIsWrittenOver) {
    std::string text = lock_text(holder());
    ASSERT_TRUE(text.starts_with(LOCK_HEADER));
    // As many bytes are put in as are taken out, so the text keeps its length and the holder's
    // lines after the header can still be read.
    text.replace(0, RELEASED_HEADER.size(), RELEASED_HEADER);
    const std::optional<LockRecord> record = parse_lock_text(text);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->released);
    EXPECT_EQ(record->holder, holder());
    // Given back after a write that failed part way.
    const std::optional<LockRecord> cut = parse_lock_text(text.substr(0, 30));
    // A released header is enough, even when the rest is cut off. The same 30 bytes under
    // LOCK_HEADER are no record, as the case "cut in a line" below shows.
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->released);
}

// Only a whole lock file is one: a run that was killed while it wrote it, or
// another program's file under its name, proves nothing.
struct BrokenCase {
    const char* what;
    // Takes the intact lock text and returns the text to be parsed, so each case differs from a
    // valid lock in one way only.
    std::function<std::string(std::string)> damage;
};

class BrokenLockText : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenLockText, IsNoRecord) {
    EXPECT_FALSE(parse_lock_text(GetParam().damage(lock_text(holder()))).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLockText,
    testing::Values(
        BrokenCase{"empty", [](std::string) { return std::string(); }},
        BrokenCase{"the header only", [](std::string) { return std::string(LOCK_HEADER); }},
        BrokenCase{"without its end",
                   [](std::string text) { return text.substr(0, text.size() - 4); }},
        BrokenCase{"cut in a line", [](std::string text) { return text.substr(0, 30); }},
        BrokenCase{"another header",
                   [](std::string text) { return "qxtidy lock 2" + text.substr(13); }},
        BrokenCase{"a field missing",
                   [](std::string text) {
                       const std::size_t host = text.find("host ");
                       // The 1 added takes in the LF, so the whole host line goes and no empty
                       // line is left to be the reason for the refusal.
                       return text.erase(host, text.find('\n', host) + 1 - host);
                   }},
        BrokenCase{"a process that is no number",
                   [](std::string text) { return text.replace(text.find("4242"), 4, "42a2"); }},
        BrokenCase{"more after its end", [](std::string text) { return text + "x\n"; }}),
    [](const auto& info) { return case_name(info.param.what); });

// How a lock left with its local lock free is judged.
struct JudgeCase {
    const char* what;
    // Changes only the holder in the record; the judging run stays as holder() gives it, so a case
    // names just what sets the two apart.
    std::function<void(LockHolder&)> change_holder;
    // What the process lookup is made to answer: whether the process is alive, and its start,
    // which is empty where unknown.
    platform::ProcessSeen seen;
    LeftLock expected;
    bool released = false;
};

class LeftLockJudged : public testing::TestWithParam<JudgeCase> {};

TEST_P(LeftLockJudged, IsStaleOnlyWithProofItsRunIsGone) {
    LockRecord record{holder(), GetParam().released};
    GetParam().change_holder(record.holder);
    // Zero stands for no lookup made. A case may be judged without one, but if the lookup is made,
    // it must ask for the process in the record.
    std::uint64_t looked_at = 0;
    const LeftLock judged = judge_left_lock(record, holder(), [&](std::uint64_t process) {
        looked_at = process;
        return GetParam().seen;
    });
    EXPECT_EQ(judged, GetParam().expected);
    if (looked_at != 0) {
        EXPECT_EQ(looked_at, record.holder.process);
    }
}

// Leaves machine and boot equal to the judging run's, so the process lookup decides the case; 777
// keeps the left lock from bearing the judging run's own number, 4242.
const auto other_process = [](LockHolder& h) { h.process = 777; };

// On the same machine and boot, a process that is gone proves the lock stale, and so does a live
// one whose start "11111" is not the recorded "98765": the number went to another process. An
// equal start means running, and an unknown start proves neither, so the lock is held. With
// another machine or boot, or no machine id, a missing process here proves nothing. A released
// record is stale whatever the lookup says, even for a live process with the recorded start.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftLockJudged,
    testing::Values(
        JudgeCase{"this boot, process gone", other_process, {false, {}}, LeftLock::stale},
        JudgeCase{"this boot, process number used again",
                  other_process,
                  {true, "11111"},
                  LeftLock::stale},
        JudgeCase{"this boot, process alive", other_process, {true, "98765"}, LeftLock::running},
        JudgeCase{
            "this boot, process alive, start unknown", other_process, {true, ""}, LeftLock::held},
        JudgeCase{"another computer, process gone here",
                  [](LockHolder& h) { h.machine = "other"; },
                  {false, {}},
                  LeftLock::held},
        JudgeCase{"an earlier boot",
                  [](LockHolder& h) { h.boot = "b0-00"; },
                  {false, {}},
                  LeftLock::held},
        JudgeCase{"no machine id here or there",
                  [](LockHolder& h) { h.machine.clear(); },
                  {false, {}},
                  LeftLock::held},
        JudgeCase{"released by another computer",
                  [](LockHolder& h) { h.machine = "other"; },
                  {true, "98765"},
                  LeftLock::stale,
                  true}),
    [](const auto& info) { return case_name(info.param.what); });

// With no record there is no process number to ask about, so the answer has to come without
// calling the lookup.
TEST(LeftLock, WithoutARecordIsUnreadable) {
    bool looked = false;
    EXPECT_EQ(judge_left_lock(std::nullopt, holder(),
                              [&](std::uint64_t) {
                                  looked = true;
                                  return platform::ProcessSeen{false, {}};
                              }),
              LeftLock::unreadable);
    EXPECT_FALSE(looked);
}

// Both sides have empty ids here, which compare equal. That must not pass for the same computer
// and boot, or the missing process 777 would make the lock stale.
TEST(LeftLock, NotProvenStaleWhereThisComputerHasNoIds) {
    LockHolder self = holder();
    self.machine.clear();
    self.boot.clear();
    LockHolder left = self;
    left.process = 777;
    EXPECT_EQ(judge_left_lock(LockRecord{left, false}, self,
                              [](std::uint64_t) {
                                  return platform::ProcessSeen{false, {}};
                              }),
              LeftLock::held);
}

TEST(UtcText, ShowsTheDateAndTimeInUtc) {
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 21;
    // The 999 milliseconds are dropped, not rounded up to second 18.
    EXPECT_EQ(utc_text(day + hours{15} + minutes{49} + seconds{17} + milliseconds{999}),
              "2026-12-21 15:49:17 UTC");
    // Midnight on the first of January shows that each field is padded with zeros.
    EXPECT_EQ(utc_text(sys_days{year{1999} / January / 1}), "1999-01-01 00:00:00 UTC");
}

TEST(ScratchName, NamesTheRunWithWhatAFileNameCanHold) {
    LockHolder h = holder();
    // The dot, slash, space, backslash and colon each become one underscore, which gives
    // desk_local_x_y__ with two at the end. The result has no separator that could lead into
    // another folder.
    h.host = "desk.local/x y\\:";
    EXPECT_EQ(scratch_name("tmp_line", h), "tmp_line.desk_local_x_y__-4242.txt");
    // An empty host leaves its place empty; the process number still tells the runs of one
    // computer apart.
    h.host = "";
    EXPECT_EQ(scratch_name("tmp_list", h), "tmp_list.-4242.txt");
}

// What the lock records of this run, as the system tells it.
TEST(ThisRun, IsSeenAliveWithItsStartAndANumberNoProcessHasIsNot) {
    const platform::ProcessSeen self = platform::look_at_process(platform::process_number());
    EXPECT_TRUE(self.alive);
    EXPECT_FALSE(self.start.empty());
    // The start must read the same each time, because a left lock is judged by comparing it with
    // the recorded one.
    EXPECT_EQ(platform::look_at_process(platform::process_number()).start, self.start);
    // The second number, 2 to the power 40, does not fit in 32 bits; cut to that width it would
    // turn into 0.
    for (const std::uint64_t none : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
        EXPECT_FALSE(platform::look_at_process(none).alive) << none;
    }
    EXPECT_FALSE(platform::host_name().empty());
    // The same boot, asked twice.
    EXPECT_EQ(platform::boot_id(), platform::boot_id());
}

// An empty lock whose local lock is free: stale only on a disk of this
// computer and once older than a live run's lock is ever empty; on a share,
// where the local lock says nothing of another computer, never.
struct EmptyLockCase {
    const char* what;
    // Whether the file system poses as a disk of this computer; false stands for a share.
    bool local_disk;
    // Its age when it is judged; nothing where no file is there.
    std::optional<std::chrono::milliseconds> age;
    bool stale;
};

class EmptyLockJudged : public testing::TestWithParam<EmptyLockCase> {};

TEST_P(EmptyLockJudged, IsStaleOnlyOnALocalDiskOnceOld) {
    using namespace std::chrono;
    const EmptyLockCase& test_case = GetParam();
    const system_clock::time_point made = sys_days{year{2026} / December / 21} + hours{9};
    MemoryFileSystem disk;
    disk.pose_as_local_disk(test_case.local_disk);
    // The clock is set before the file is added so that the file is dated `made`; moving the clock
    // afterwards gives it its age.
    disk.set_now(made);
    if (test_case.age) {
        disk.add_file(LOCK_FILE_NAME, "");
    }
    // Where no file was added the clock still moves on an hour, so a wrong answer cannot hide
    // behind too young an age.
    disk.set_now(made + test_case.age.value_or(hours{1}));
    EXPECT_EQ(empty_lock_is_stale(disk, LOCK_FILE_NAME), test_case.stale);
}

// The limit is exclusive: 10,001 milliseconds is stale and exactly ten seconds is not. An age of
// -60 seconds puts the clock a minute before the file's time, and that must not come out as a
// great age. On a share even an hour proves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyLockJudged,
    testing::Values(
        EmptyLockCase{"local disk, an hour old", true, std::chrono::hours{1}, true},
        EmptyLockCase{"local disk, just over ten seconds old", true,
                      std::chrono::milliseconds{10'001}, true},
        EmptyLockCase{"local disk, ten seconds old", true, std::chrono::seconds{10}, false},
        EmptyLockCase{"local disk, made a moment ago", true, std::chrono::milliseconds{200}, false},
        // A clock of another computer ahead of this one's.
        EmptyLockCase{"local disk, written in the future", true, std::chrono::seconds{-60}, false},
        EmptyLockCase{"local disk, gone meanwhile", true, std::nullopt, false},
        EmptyLockCase{"share, an hour old", false, std::chrono::hours{1}, false},
        EmptyLockCase{"share, made a moment ago", false, std::chrono::milliseconds{200}, false}),
    [](const auto& info) { return case_name(info.param.what); });

}  // namespace
