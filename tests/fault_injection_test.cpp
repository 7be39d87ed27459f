// SPDX-License-Identifier: MIT
// Runs the built tool under strace once for every system call it makes,
// killing it there or failing that call, and checks after each run that the
// list is whole, every thumbnail is in pic or held for the undo, and a
// failure was neither hidden nor silent. A second, undisturbed run must then
// finish the tidy exactly as one clean run does, and an undo after it must
// bring the collection back as it was before the tidy. The same for a
// faulted undo, which a second undo must then finish; and for an undo
// faulted in its thumbnail moves, followed by a tidy and an undo, which
// must leave the collection as it was before the first tidy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "collection.h"
#include "commit/lock_record.h"
#include "messages.h"
#include "test_platform.h"

namespace {

constexpr int ENTRY_COUNT = 40;
constexpr int STATUS_KILLED = 128 + 9;
// Every collection starts with the backup of an earlier tidy, which a run
// may replace only by the whole old list.
const std::vector<std::string> COLLECTION_FILES{"linked.flv", "movie", "pic", "qx_flv_list.dat",
                                                "qx_flv_list.dat.bak"};
// After a run whose backup could not take its name, or that could not put
// every thumbnail back: the record, for the next run to finish.
const std::vector<std::string> RECORD_LEFT_FILES{
    "linked.flv", "movie", "pic", "qx_flv_list.dat", "qx_flv_list.dat.bak", "tmp_tidy.txt"};
const std::vector<std::string> BACKUP_AND_RECORD_LEFT_FILES{
    "linked.flv",          "movie",          "pic",         "qx_flv_list.dat",
    "qx_flv_list.dat.bak", "tmp_backup.txt", "tmp_tidy.txt"};
const std::vector<std::string> LOCK_LEFT_FILES{
    "linked.flv", "movie", "pic", "qx_flv_list.dat", "qx_flv_list.dat.bak", "tmp_lock.txt"};
const std::string EARLIER_BACKUP = "the backup of an earlier tidy\r\n";

// Every fourth video is gone; names alternate between Japanese and ASCII.
struct Entry {
    std::string name;  // CP932
    bool present;
};

std::vector<Entry> sample_entries() {
    std::vector<Entry> entries;
    for (int i = 1; i <= ENTRY_COUNT; ++i) {
        std::string number = std::to_string(i);
        std::string name =
            i % 2 ? to_cp932("夏の動画" + number + ".flv") : "clip" + number + ".flv";
        entries.push_back({name, i % 4 != 0});
    }
    return entries;
}

std::string list_of(const std::vector<Entry>& entries, bool present_only) {
    std::string list;
    for (const Entry& entry : entries) {
        if (entry.present || !present_only) {
            list += entry_line(entry.name);
        }
    }
    return list;
}

// What the list may be after any run, with the reason the tool gave for it.
struct Expected {
    std::string old_list;
    std::string new_list;
    std::vector<std::string> final_thumbnails;
    std::vector<std::string> all_thumbnails;
};

Expected expected_outcomes(const std::vector<Entry>& entries) {
    Expected expected{list_of(entries, false), list_of(entries, true), {}, {}};
    for (const Entry& entry : entries) {
        if (entry.present) {
            expected.final_thumbnails.push_back(entry.name + ".jpg");
        }
        expected.all_thumbnails.push_back(entry.name + ".jpg");
    }
    std::sort(expected.final_thumbnails.begin(), expected.final_thumbnails.end());
    std::sort(expected.all_thumbnails.begin(), expected.all_thumbnails.end());
    return expected;
}

// What a faulted run is: a tidy, or the undo of a clean tidy; for
// `undo_then_tidy`, a clean tidy follows the faulted undo before the undo
// that is checked.
enum class Faulted { tidy, undo, undo_then_tidy };

const std::vector<std::string> UNDO{"--undo"};

// The first present video is a symbolic link to a file outside movie, which
// the listing leaves to a look of its own.
void fill(const Collection& collection, const std::vector<Entry>& entries) {
    collection.write_list(list_of(entries, false));
    collection.write_file("qx_flv_list.dat.bak", EARLIER_BACKUP);
    bool linked = false;
    for (const Entry& entry : entries) {
        collection.add_thumbnail(entry.name);
        if (entry.present && !linked) {
            collection.write_file("linked.flv", "video");
            std::filesystem::create_symlink("../linked.flv",
                                            collection.path("movie/" + entry.name));
            linked = true;
        } else if (entry.present) {
            collection.add_video(entry.name);
        }
    }
}

struct Fault {
    std::string syscall;
    int nth;
    // "signal=KILL" or "error=EIO" and the like.
    std::string action;

    std::string describe() const {
        return action + " at " + syscall + " call " + std::to_string(nth);
    }
};

bool strace_can_trace() {
    Collection scratch;
    LaunchOptions quiet;
    return run_program(scratch.dir(), "strace", {"-o", "/dev/null", "true"}, quiet).status == 0;
}

// The arguments of the faulted run, after a clean tidy for an undo.
std::vector<std::string> prepare(const Collection& collection, Faulted faulted) {
    if (faulted == Faulted::tidy) {
        return {};
    }
    if (collection.run().status != 0) {
        throw std::runtime_error("the clean tidy before the undo failed");
    }
    return UNDO;
}

// How often a clean run makes each system call, as strace counts them.
std::vector<std::pair<std::string, int>> count_syscalls(const std::vector<Entry>& entries,
                                                        Faulted faulted) {
    Collection collection;
    fill(collection, entries);
    const std::vector<std::string> arguments = prepare(collection, faulted);
    const std::string summary = (collection.dir() / "summary").string();
    LaunchOptions options;
    options.wrapper = {"strace", "-f", "-c", "-o", summary};
    if (run_program(collection.dir(), tool_path(), arguments, options).status != 0) {
        throw std::runtime_error("the clean run under strace failed");
    }
    std::ifstream in(summary);
    std::vector<std::pair<std::string, int>> counts;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) {
            tokens.push_back(token);
        }
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (tokens.size() >= 5 && tokens.back() != "total" && std::isdigit(tokens[3][0])) {
            counts.emplace_back(tokens.back(), std::stoi(tokens[3]));
        }
    }
    return counts;
}

class Tally {
  public:
    void add(bool faulted, const std::vector<std::string>& problems, const Fault& fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++runs_;
        faulted_ += faulted;
        held_ += problems.empty();
        if (!faulted) {
            unfaulted_.push_back(fault.describe());
        }
        for (const std::string& problem : problems) {
            problems_.push_back(fault.describe() + ": " + problem);
        }
    }
    std::string figures() const {
        return std::to_string(runs_) + " runs, " + std::to_string(faulted_) + " faulted, " +
               std::to_string(held_) + " held";
    }
    const std::vector<std::string>& problems() const { return problems_; }
    // Faults strace did not deliver, such as one at the tracer's own execve.
    const std::vector<std::string>& unfaulted() const { return unfaulted_; }

  private:
    std::mutex mutex_;
    int runs_ = 0;
    int faulted_ = 0;
    int held_ = 0;
    std::vector<std::string> problems_;
    std::vector<std::string> unfaulted_;
};

class FaultRun {
  public:
    FaultRun(const std::vector<Entry>& entries, const Expected& expected, const Fault& fault,
             Faulted faulted)
        : entries_(entries), expected_(expected), fault_(fault), faulted_(faulted) {
        fill(collection_, entries);
        arguments_ = prepare(collection_, faulted);
    }

    void run_and_check(Tally& tally) {
        const std::string log =
            (collection_.dir().parent_path() / (collection_.dir().filename().string() + ".strace"))
                .string();
        LaunchOptions options;
        options.wrapper = {
            "strace",
            "-f",
            "-o",
            log,
            "-e",
            "trace=" + fault_.syscall,
            "-e",
            "inject=" + fault_.syscall + ":" + fault_.action + ":when=" + std::to_string(fault_.nth)};
        result_ = run_program(collection_.dir(), tool_path(), arguments_, options);
        const bool faulted = fault_fired(log);
        std::filesystem::remove(log);
        check_first_run();
        if (faulted_ == Faulted::tidy) {
            check_second_run();
        }
        if (faulted_ == Faulted::undo_then_tidy) {
            check_tidy_after_undo();
        }
        check_undo();
        tally.add(faulted, problems_, fault_);
    }

  private:
    bool fault_fired(const std::string& log) const {
        if (result_.status == STATUS_KILLED) {
            return true;
        }
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("(INJECTED)") != std::string::npos;
    }

    void expect(bool condition, const std::string& problem) {
        if (!condition) {
            problems_.push_back(problem);
        }
    }

    // The missing entries a list kept, when it is the old list less some of
    // them, in order; nothing when it is any other bytes. A run that could not
    // test a video keeps its entry: with probes on several threads, each
    // thread's N-th call can fail, so more than one may be kept.
    std::optional<std::vector<std::string>> kept_missing(std::string_view list) const {
        std::vector<std::string> kept;
        for (const Entry& entry : entries_) {
            const std::string line = entry_line(entry.name);
            if (list.substr(0, line.size()) == line) {
                list.remove_prefix(line.size());
                if (!entry.present) {
                    kept.push_back(entry.name);
                }
            } else if (entry.present) {
                return std::nullopt;
            }
        }
        return list.empty() ? std::optional(kept) : std::nullopt;
    }

    bool said(const Message& message, std::string_view name) const {
        return result_.err.find(format_message(message, name)) != std::string::npos;
    }

    // Whether standard error holds `message` with some name for its %s.
    bool said_for_some_name(const Message& message) const {
        const std::string text = format_message(message);
        const std::size_t name = text.find("%s");
        const std::size_t before = result_.err.find(text.substr(0, name));
        return before != std::string::npos &&
               result_.err.find(text.substr(name + 2), before) != std::string::npos;
    }

    void check_first_run() {
        if (!collection_.exists("qx_flv_list.dat")) {
            expect(false, "the list is gone");
            return;
        }
        const std::string list = collection_.list();
        const std::optional<std::vector<std::string>> kept = kept_missing(list);
        const bool is_old = list == expected_.old_list;
        expect(kept.has_value(), "the list is neither the old nor the new one");
        if (faulted_ == Faulted::tidy) {
            for (const std::string& name : is_old || !kept ? std::vector<std::string>{} : *kept) {
                expect(said(MSG_VIDEO_UNCERTAIN, name), "an entry was kept without a notice");
            }
            expect(!(is_old && result_.status == 0), "the old list was left with status 0");
        }
        expect(result_.status == 0 || result_.status == STATUS_KILLED || !result_.err.empty(),
               "failed with status " + std::to_string(result_.status) + " and said nothing");
        const std::vector<std::string> named = collection_.top_level();
        // The run's scratch names, as any run's.
        const std::vector<std::string> files = without_run_names(named);
        const bool backup_left = without_run_names(result_.err)
                                     .find(format_message(MSG_BACKUP_LEFT, "tmp_backup.txt")) == 0;
        // A lock file that could not be written, or not removed, is left
        // named or given back, for the next run to take over.
        const bool lock_file_left =
            files == LOCK_LEFT_FILES &&
            (result_.err.find(format_message(MSG_TEMPORARY_LEFT, "tmp_lock.txt")) !=
                 std::string::npos ||
             collection_.read_file("tmp_lock.txt").starts_with(RELEASED_HEADER));
        // A thumbnail that could not go back keeps the record, for the next
        // run to try again; so does a committed run that could not say in
        // the last-tidy file what it did.
        const bool record_left = said_for_some_name(MSG_THUMBNAIL_STAYS_HELD) ||
                                 said(MSG_WRITE_FAILED, "pic/.qxtidy-removed/last-tidy.txt") ||
                                 said(MSG_RECORD_UNREADABLE, "pic/.qxtidy-removed/last-tidy.txt");
        expect(result_.status == STATUS_KILLED || files == COLLECTION_FILES ||
                   (backup_left && files == BACKUP_AND_RECORD_LEFT_FILES) ||
                   (record_left && files == RECORD_LEFT_FILES) || lock_file_left,
               "a run that ended by itself left a temporary file: " + names(files));
        // An undo replaces the new list by the old one.
        const bool undo = faulted_ != Faulted::tidy;
        if (backup_left) {
            expect(list == (undo ? expected_.old_list : expected_.new_list),
                   "the backup was left, but the list is not new");
            const auto scratch =
                std::find_if(named.begin(), named.end(), [](const std::string& name) {
                    return name.starts_with("tmp_backup.") && name != without_run_names(name);
                });
            expect(scratch != named.end() && collection_.read_file(*scratch) ==
                                                 (undo ? expected_.new_list : expected_.old_list),
                   "the old list left under the scratch name is not whole");
        }
        check_backup();
        check_present_thumbnails();
        check_every_thumbnail_kept();
    }

    // No thumbnail is in neither place: in pic, or held for the undo.
    void check_every_thumbnail_kept() {
        std::vector<std::string> kept = collection_.thumbnails();
        const std::vector<std::string> held = collection_.held();
        kept.insert(kept.end(), held.begin(), held.end());
        std::sort(kept.begin(), kept.end());
        expect(kept == expected_.all_thumbnails, "a thumbnail is neither in pic nor held");
    }

    // The backup is the earlier one or the whole old list, and never another
    // name of the live list, whatever happened.
    void check_backup() {
        if (!collection_.exists("qx_flv_list.dat.bak")) {
            expect(false, "the backup is gone");
            return;
        }
        const std::string backup = collection_.read_file("qx_flv_list.dat.bak");
        expect(backup == EARLIER_BACKUP || backup == expected_.old_list ||
                   (faulted_ != Faulted::tidy && backup == expected_.new_list),
               "the backup is neither the earlier one nor the old list");
        expect(file_number(collection_.path("qx_flv_list.dat.bak")) !=
                   file_number(collection_.path("qx_flv_list.dat")),
               "the backup is another name of the list");
    }

    void check_present_thumbnails() {
        for (const Entry& entry : entries_) {
            if (entry.present && !collection_.exists("pic/" + entry.name + ".jpg")) {
                expect(false, "the thumbnail of a present video is gone");
            }
        }
    }

    void check_second_run() {
        const std::string list_before = collection_.list();
        list_before_second_ = list_before;
        RunResult second = collection_.run();
        expect(second.status == 0,
               "the second run ended with " + std::to_string(second.status) + ": " + second.err);
        expect(collection_.list() == expected_.new_list,
               "the second run did not leave the new list");
        // A thumbnail the system failed to move stays in pic, named.
        for (const std::string& thumbnail : collection_.thumbnails()) {
            expect(std::binary_search(expected_.final_thumbnails.begin(),
                                      expected_.final_thumbnails.end(), thumbnail) ||
                       said(MSG_THUMBNAIL_NOT_REMOVED, thumbnail),
                   "the second run left other thumbnails than a clean run");
        }
        const std::vector<std::string> files = collection_.top_level();
        expect(files == COLLECTION_FILES,
               "the second run left other files in the collection than a clean run");
        // The backup is the list before whichever run last changed it.
        const std::string backup = collection_.read_file("qx_flv_list.dat.bak");
        expect(backup == expected_.old_list || backup == list_before,
               "after the second run the backup is neither list before a tidy");
    }

    // The tidy after a faulted undo first finishes what the undo left, and
    // holds what it takes out again for the next undo.
    void check_tidy_after_undo() {
        RunResult tidy = collection_.run();
        expect(tidy.status == 0, "the tidy after the undo ended with " +
                                     std::to_string(tidy.status) + ": " + tidy.err);
        expect(collection_.list() == expected_.new_list,
               "the tidy after the undo did not leave the new list");
        check_every_thumbnail_kept();
    }

    // After the tidy, faulted or not, an undo brings back the collection as
    // it was before the last tidy that replaced the list: that list, the
    // thumbnail of each of its entries in pic, nothing held, nothing else.
    // (Probes on several threads can each fail their N-th call, so a faulted
    // tidy may have kept entries that the second run then removed.)
    void check_undo() {
        const std::string expected_list =
            faulted_ == Faulted::tidy && list_before_second_ != expected_.new_list
                ? list_before_second_
                : expected_.old_list;
        RunResult undo = run_program(collection_.dir(), tool_path(), UNDO, {});
        expect(undo.status == 0,
               "the undo ended with " + std::to_string(undo.status) + ": " + undo.err);
        expect(collection_.exists("qx_flv_list.dat") && collection_.list() == expected_list,
               "the undo did not bring the list back");
        std::vector<std::string> thumbnails;
        for (const Entry& entry : entries_) {
            if (expected_list.find(entry_line(entry.name)) != std::string::npos) {
                thumbnails.push_back(entry.name + ".jpg");
            }
        }
        std::sort(thumbnails.begin(), thumbnails.end());
        expect(collection_.thumbnails() == thumbnails,
               "the undo did not bring every thumbnail of the list back");
        for (const std::string& thumbnail : collection_.thumbnails()) {
            expect(collection_.read_file("pic/" + thumbnail) == "thumbnail",
                   "a thumbnail came back with other bytes");
        }
        expect(collection_.held().empty() && !collection_.exists("pic/.qxtidy-removed"),
               "the undo left the holding folder: " + left_in_holding_folder() + undo.err);
        // A lock file left by a killed undo is the next changing run's to
        // remove; an undo with nothing left to do only reads.
        const std::vector<std::string> files = collection_.top_level();
        expect(files == COLLECTION_FILES || (result_.status == STATUS_KILLED &&
                                             faulted_ != Faulted::tidy && files == LOCK_LEFT_FILES),
               "the undo left other files in the collection than a clean run: " + names(files));
    }

    // What the holding folder holds, each name with what is in it.
    std::string left_in_holding_folder() const {
        std::string text;
        if (!collection_.exists("pic/.qxtidy-removed")) {
            return text;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 collection_.path("pic/.qxtidy-removed"))) {
            text += entry.path().filename().string() + " ";
            if (entry.path().filename() == "last-tidy.txt") {
                text += "(" + collection_.read_file("pic/.qxtidy-removed/last-tidy.txt") + ") ";
            }
        }
        return text;
    }

    static std::string names(const std::vector<std::string>& files) {
        std::string text;
        for (const std::string& file : files) {
            text += file + " ";
        }
        return text;
    }

    Collection collection_;
    const std::vector<Entry>& entries_;
    const Expected& expected_;
    Fault fault_;
    Faulted faulted_;
    std::vector<std::string> arguments_;
    RunResult result_;
    std::string list_before_second_;
    std::vector<std::string> problems_;
};

// Runs every fault on all cores, each in a collection of its own.
void run_all(const std::vector<Fault>& faults, const std::vector<Entry>& entries, Faulted faulted,
             Tally& tally) {
    const Expected expected = expected_outcomes(entries);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < faults.size(); i = next++) {
            FaultRun(entries, expected, faults[i], faulted).run_and_check(tally);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        workers.emplace_back(worker);
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
}

struct FaultKind {
    const char* action;
    // The system calls this fault is injected into; empty for all of them.
    std::set<std::string> syscalls;
    Faulted faulted = Faulted::tidy;
};

const char* described(Faulted faulted) {
    switch (faulted) {
        case Faulted::tidy:
            break;
        case Faulted::undo:
            return " in an undo";
        case Faulted::undo_then_tidy:
            return " in an undo's thumbnail moves, then a tidy";
    }
    return "";
}

void PrintTo(const FaultKind& kind, std::ostream* os) {
    *os << kind.action << described(kind.faulted);
}

class FaultInjection : public testing::TestWithParam<FaultKind> {
  protected:
    void SetUp() override {
        if (!tool_emulator().empty()) {
            GTEST_SKIP() << "strace would trace qemu-user, not the tool";
        }
        if (!strace_can_trace()) {
            GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed); no faults injected";
        }
    }
};

std::vector<Fault> faults_for(const FaultKind& kind,
                              const std::vector<std::pair<std::string, int>>& counts) {
    std::vector<Fault> faults;
    for (const auto& [syscall, calls] : counts) {
        if (!kind.syscalls.empty() && !kind.syscalls.count(syscall)) {
            continue;
        }
        for (int nth = 1; nth <= calls; ++nth) {
            faults.push_back({syscall, nth, kind.action});
        }
    }
    return faults;
}

TEST_P(FaultInjection, ListIsAlwaysTheOldOrTheNewOneAndASecondRunFinishes) {
    const std::vector<Entry> entries = sample_entries();
    const std::vector<Fault> faults =
        faults_for(GetParam(), count_syscalls(entries, GetParam().faulted));
    ASSERT_FALSE(faults.empty());
    Tally tally;
    run_all(faults, entries, GetParam().faulted, tally);
    std::cout << "[ figures  ] " << GetParam().action << described(GetParam().faulted) << ": "
              << tally.figures() << "\n";
    for (const std::string& fault : tally.unfaulted()) {
        std::cout << "[ not hit  ] " << fault << "\n";
    }
    for (const std::string& problem : tally.problems()) {
        ADD_FAILURE() << problem;
    }
}

const std::set<std::string> WRITING_CALLS{"write",     "fsync",  "close", "rename", "renameat",
                                          "renameat2", "openat", "link",  "linkat"};

INSTANTIATE_TEST_SUITE_P(
    EveryCall, FaultInjection,
    testing::Values(FaultKind{"signal=KILL", {}}, FaultKind{"error=ENOSPC", WRITING_CALLS},
                    FaultKind{"error=EIO", WRITING_CALLS},
                    FaultKind{"error=EIO",
                              {"read", "getdents64", "newfstatat", "statx", "fstat", "fchmod"}},
                    FaultKind{"signal=KILL", {}, Faulted::undo},
                    FaultKind{"error=ENOSPC", WRITING_CALLS, Faulted::undo},
                    FaultKind{"error=EIO", WRITING_CALLS, Faulted::undo},
                    // An undo's thumbnail moves, each killed or failed.
                    FaultKind{"signal=KILL", {"renameat2"}, Faulted::undo_then_tidy},
                    FaultKind{"error=EIO", {"renameat2"}, Faulted::undo_then_tidy},
                    FaultKind{"error=EXDEV", {"renameat2"}, Faulted::undo_then_tidy}),
    [](const testing::TestParamInfo<FaultKind>& info) {
        return case_name(info.param.action) + "_" + std::to_string(info.index);
    });

}  // namespace
