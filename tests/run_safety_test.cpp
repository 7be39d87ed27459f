// SPDX-License-Identifier: MIT
// What runs beside a run: a second run, a list that leads into the user's
// own folder. Runs are held at a chosen system call by strace, so that the
// order of events is the one the test asks for, not a race.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "collection.h"
#include "commit/lock_record.h"
#include "file_system.h"
#include "messages.h"
#include "test_platform.h"

namespace {

constexpr int STATUS_KILLED = 128 + 9;

const std::vector<std::string> TIDIED_FILES{"movie", "pic", "qx_flv_list.dat",
                                            "qx_flv_list.dat.bak"};

bool strace_can_trace(const Collection& collection) {
    return run_program(collection.dir(), "strace", {"-o", "/dev/null", "true"}, {}).status == 0;
}

// a.flv and c.flv are there, b.flv is gone; returns the list.
std::string typical_collection(const Collection& collection) {
    for (const char* name : {"a.flv", "b.flv", "c.flv"}) {
        collection.add_thumbnail(name);
    }
    collection.add_video("a.flv");
    collection.add_video("c.flv");
    const std::string list = entry_line("a.flv") + entry_line("b.flv") + entry_line("c.flv");
    collection.write_list(list);
    return list;
}

std::string tidied_list() {
    return entry_line("a.flv") + entry_line("c.flv");
}

// Standard error without the lines strace adds.
std::string without_tracer_notes(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("strace: ")) {
            kept += line + "\n";
        }
    }
    return kept;
}

// How often a clean run in a copy of `collection` makes `call` on `path`.
int calls_in_a_clean_run(const Collection& collection, const std::string& path,
                         const std::string& call) {
    Collection twin;
    std::filesystem::copy(collection.dir(), twin.dir(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::copy_symlinks);
    // Named after the twin, since the installed tool's suite runs beside this one.
    const std::filesystem::path log =
        twin.dir().parent_path() / (twin.dir().filename().string() + ".twin.strace");
    LaunchOptions options;
    options.wrapper = under_strace({"-f", "-o", log.string(), "-P", path, "-e", "trace=" + call});
    twin.run(options);
    std::ifstream in(log);
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
        calls += line.find(call + "(") != std::string::npos;
    }
    std::filesystem::remove(log);
    return calls;
}

// A run stopped by strace at its `nth` `call` on `path` (the signal comes as
// the call returns), until resumed.
class HeldRun {
  public:
    // `more`: further arguments of strace, such as faults of other calls.
    HeldRun(const Collection& collection, const std::string& path, const std::string& call, int nth,
            const std::vector<std::string>& more = {})
        : log_(collection.dir().parent_path() /
               (collection.dir().filename().string() + ".held.strace")) {
        std::vector<std::string> arguments{
            "-f", "-o", log_.string(), "-e",
            "inject=" + call + ":signal=STOP:when=" + std::to_string(nth)};
        // Without a path, every call counts.
        if (!path.empty()) {
            arguments.insert(arguments.end(), {"-P", path});
        }
        arguments.insert(arguments.end(), more.begin(), more.end());
        LaunchOptions options;
        options.wrapper = under_strace(arguments);
        thread_ = std::thread([this, &collection, options] {
            result_ = collection.run(options);
            finished_ = true;
        });
        for (int attempt = 0; attempt < 1000 && !tool_ && !finished_; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            tool_ = stopped_tool();
        }
    }
    ~HeldRun() {
        if (thread_.joinable()) {
            resume();
        }
        std::filesystem::remove(log_);
    }

    bool held() const { return tool_.has_value(); }
    // The held tool's process.
    pid_t tool() const { return tool_.value_or(0); }

    RunResult resume() {
        // A SIGCONT that comes before strace has turned the stop into a group
        // stop is lost; it is repeated until the run ends.
        while (tool_ && !finished_) {
            kill(*tool_, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thread_.join();
        return result_;
    }

  private:
    std::optional<pid_t> stopped_tool() const {
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
                return std::stoi(line);
            }
        }
        return std::nullopt;
    }

    std::filesystem::path log_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::optional<pid_t> tool_;
    RunResult result_;
};

// The first run is held once it has removed the thumbnails, as it opens the
// list to write the new one (the one but last open of the list). A second
// run is refused and changes nothing; a third, killed at its lock, hurts
// nothing; the first then finishes as if alone.
TEST(RunSafety, SecondRunWhileOneIsWorkingChangesNothing) {
    Collection collection;
    if (!strace_can_trace(collection)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string list = typical_collection(collection);
    const int opens = calls_in_a_clean_run(collection, "qx_flv_list.dat", "openat");
    HeldRun first(collection, "qx_flv_list.dat", "openat", opens - 1);
    ASSERT_TRUE(first.held()) << "the first run never stopped";
    const std::vector<std::string> thumbnails = collection.thumbnails();

    RunResult second = collection.run();
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, format_message(MSG_ANOTHER_RUN));
    RunResult dry_run = run_program(collection.dir(), tool_path(), {"-n"}, {});
    EXPECT_EQ(dry_run.status, 255);
    EXPECT_EQ(dry_run.err, format_message(MSG_ANOTHER_RUN));
    LaunchOptions killed_at_its_lock;
    killed_at_its_lock.wrapper =
        under_strace({"-f", "-o", "/dev/null", "-e", "inject=flock:signal=KILL"});
    EXPECT_EQ(collection.run(killed_at_its_lock).status, STATUS_KILLED);
    EXPECT_EQ(collection.list(), list);
    EXPECT_EQ(collection.thumbnails(), thumbnails);

    RunResult result = first.resume();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "c.flv.jpg"}));
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

// A rename of the new list over the list that the system did, then answered
// as failed (a lost reply from a share): the run looks at what the list's
// name holds, finds the new list, and finishes the tidy; the old list's
// scratch name is the backup, never removed as though nothing had happened.
TEST(RunSafety, RenameDoneButAnsweredFailedFinishesTheTidy) {
    if (!tool_emulator().empty()) {
        GTEST_SKIP() << "qemu-user would take the preload, not the tool";
    }
    Collection collection;
    typical_collection(collection);
    const std::string list = collection.list();
    const std::filesystem::path mark = collection.dir().parent_path() / "reply-lost";
    LaunchOptions lost;
    lost.wrapper = {"env", "LD_PRELOAD=" QXTIDY_LOST_RENAME_REPLY,
                    "QXTIDY_LOST_REPLY_MARK=" + mark.string(),
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult result = collection.run(lost);
    if (!std::filesystem::exists(mark)) {
        GTEST_SKIP() << "the preload did not reach the tool (a static program)";
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list);
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
    EXPECT_EQ(run_program(collection.dir(), tool_path(), {"--undo"}, {}).status, 0);
    EXPECT_EQ(collection.list(), list);
}

// A list that cannot be opened at one of the run's looks (a share that
// stopped answering) is said to be a share that does not answer, never that
// something changed it nor that the folder is the wrong one; and
// whatever the look, the list is the old one or the tidied one.
TEST(RunSafety, ListThatCannotBeOpenedIsNeverCalledChanged) {
    Collection model;
    if (!strace_can_trace(model)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string list = typical_collection(model);
    const int opens = calls_in_a_clean_run(model, "qx_flv_list.dat", "openat");
    ASSERT_GT(opens, 2);
    const std::string changed = format_message(MSG_LIST_CHANGED);
    const std::string unopenable = format_message(MSG_SHARE_NOT_ANSWERING, "qx_flv_list.dat");
    for (int nth = 1; nth <= opens; ++nth) {
        SCOPED_TRACE("open " + std::to_string(nth) + " of " + std::to_string(opens));
        Collection collection;
        typical_collection(collection);
        LaunchOptions failing;
        failing.wrapper = under_strace({"-f", "-o", "/dev/null", "-P", "qx_flv_list.dat", "-e",
                                        "inject=openat:error=EIO:when=" + std::to_string(nth)});
        const RunResult result = collection.run(failing);
        const std::string err = without_tracer_notes(result.err);
        EXPECT_EQ(err.find(changed), std::string::npos) << err;
        if (result.status != 0) {
            EXPECT_NE(err.find(unopenable), std::string::npos) << err;
            EXPECT_EQ(collection.list(), list);
        } else {
            EXPECT_TRUE(collection.list() == list || collection.list() == tidied_list());
        }
    }
}

// A share replaces a file in two steps (smbnetfs: the list removed, then
// the new one renamed); a run that ends between them leaves no list, only
// the new one and the old one under their scratch names. The next run
// finishes the tidy, and the undo then brings the old list back.
TEST(RunSafety, ReplaceStoppedBetweenItsTwoStepsIsFinishedByTheNextRun) {
    // A share client mounted afresh numbers its files anew: the new list is
    // then another file by its identity, and known by its lines.
    for (const bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "the new list renumbered" : "the same new list");
        Collection collection;
        if (!strace_can_trace(collection)) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        const std::string list = typical_collection(collection);
        LaunchOptions killed;
        // The run's first rename (thumbnails move by renameat2, scratch files
        // take their names by links) is that of the new list over the list.
        killed.wrapper = under_strace({"-f", "-o", "/dev/null", "-e", "trace=rename,renameat", "-e",
                                       "inject=rename,renameat:signal=KILL:when=1"});
        ASSERT_EQ(collection.run(killed).status, STATUS_KILLED);
        ASSERT_EQ(collection.list(), list) << "the run was killed before its commit";
        std::filesystem::remove(collection.path("qx_flv_list.dat"));
        if (renumbered) {
            for (const std::string& name : collection.top_level()) {
                if (name.starts_with("tmp_list.")) {
                    const std::filesystem::path file = collection.path(name);
                    std::filesystem::copy_file(file, file.string() + ".copy");
                    std::filesystem::rename(file.string() + ".copy", file);
                }
            }
        }

        // A dry run, of a tidy or an undo, says that the interrupted tidy
        // left its new list, where, and that a run completes it.
        std::string new_list;
        for (const std::string& name : collection.top_level()) {
            new_list = name.starts_with("tmp_list.") ? name : new_list;
        }
        for (const std::vector<std::string>& dry_run :
             {std::vector<std::string>{"-n"}, std::vector<std::string>{"--undo", "-n"}}) {
            const RunResult looked = run_program(collection.dir(), tool_path(), dry_run, {});
            EXPECT_NE(looked.status, 0) << dry_run.front();
            EXPECT_EQ(looked.out, format_message(MSG_RECORD_PENDING)) << dry_run.front();
            EXPECT_EQ(looked.err, format_message(MSG_DRY_RUN_LIST_LEFT_OUT, new_list))
                << dry_run.front();
            EXPECT_FALSE(std::filesystem::exists(collection.path("qx_flv_list.dat")));
        }

        const RunResult next = collection.run();
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.out.find(format_message(MSG_RECORD_COMPLETED)), 0U) << next.out;
        EXPECT_EQ(collection.list(), tidied_list());
        EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list);
        EXPECT_EQ(collection.held(), (std::vector<std::string>{"b.flv.jpg"}));
        EXPECT_EQ(collection.top_level(), TIDIED_FILES);
        EXPECT_EQ(run_program(collection.dir(), tool_path(), {"--undo"}, {}).status, 0);
        EXPECT_EQ(collection.list(), list);
    }
}

// A run killed while it holds the lock never blocks the next one.
TEST(RunSafety, KilledRunLeavesNoLockBehind) {
    Collection collection;
    if (!strace_can_trace(collection)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    typical_collection(collection);
    LaunchOptions killed;
    killed.wrapper = under_strace(
        {"-f", "-o", "/dev/null", "-P", "pic", "-e", "inject=renameat2:signal=KILL:when=1"});
    ASSERT_EQ(collection.run(killed).status, STATUS_KILLED);
    ASSERT_TRUE(collection.exists("tmp_lock.txt"));
    const std::vector<std::string> left = collection.top_level();
    ASSERT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& name) { return name.starts_with("tmp_line."); }),
              1)
        << "the killed run's line numbers";
    RunResult next = collection.run();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out.find(format_message(MSG_RECORD_ROLLED_BACK)), 0U);
    EXPECT_EQ(collection.held(), (std::vector<std::string>{"b.flv.jpg"}));
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

// The list leads into a folder of the user's own, which holds files that
// happen to have the names of the collection's scratch files: they stay, and
// the scratch files made there have names of their own.
TEST(RunSafety, LinkedListLeavesTheUsersFilesBesideItAlone) {
    Collection collection("collection");
    const std::filesystem::path docs = collection.dir().parent_path() / "docs";
    std::filesystem::create_directory(docs);
    const std::string list = typical_collection(collection);
    std::filesystem::rename(collection.path("qx_flv_list.dat"), docs / "real.dat");
    std::filesystem::create_symlink("../docs/real.dat", collection.path("qx_flv_list.dat"));
    for (const char* name : {"tmp_list.txt", "tmp_backup.txt", "tmp_line.txt"}) {
        std::ofstream(docs / name) << "the user's own " << name;
    }

    RunResult result = collection.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(collection.path("qx_flv_list.dat")));
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.read_file("../docs/real.dat.bak"), list);
    std::vector<std::string> names = names_in(docs);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"real.dat", "real.dat.bak", "tmp_backup.txt",
                                               "tmp_line.txt", "tmp_list.txt"}));
    for (const char* name : {"tmp_list.txt", "tmp_backup.txt", "tmp_line.txt"}) {
        EXPECT_EQ(collection.read_file(std::string("../docs/") + name),
                  std::string("the user's own ") + name);
    }
}

// A file that holds the list's contents is no one's but the runner's from
// the moment it is made, and only then given the old list's mode: held at
// the call that would give it (refused, as a file system that keeps no modes
// refuses it), a 0600 list's new list, and the backup's copy where the file
// system refuses a hard link, can be read by no one else.
TEST(RunSafety, FilesWithTheListsContentsAreMadePrivateFirst) {
    const struct {
        const char* what;
        const char* stem;
        int nth_mode;
        std::vector<std::string> more;
    } cases[]{{"the new list", "tmp_list.", 1, {}},
              {"the backup's copy",
               "tmp_backup.",
               2,
               {"-e", "inject=link:error=EPERM", "-e", "inject=linkat:error=EPERM:when=2+"}}};
    for (const auto& [what, stem, nth_mode, more] : cases) {
        Collection collection;
        if (!strace_can_trace(collection)) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        const std::string list = typical_collection(collection);
        std::filesystem::permissions(
            collection.path("qx_flv_list.dat"),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        HeldRun run(collection, "", "fchmod:error=EPERM", nth_mode, more);
        ASSERT_TRUE(run.held()) << what << ": the run never stopped";
        const std::vector<std::string> names = collection.top_level();
        const std::string_view prefix = stem;
        const auto file =
            std::find_if(names.begin(), names.end(),
                         [prefix](const std::string& name) { return name.starts_with(prefix); });
        ASSERT_NE(file, names.end()) << what;
        struct stat made;
        ASSERT_EQ(stat(collection.path(*file).c_str(), &made), 0) << what;
        EXPECT_EQ(made.st_mode & 0077, 0u) << what;
        const RunResult result = run.resume();
        EXPECT_EQ(result.status, 0) << what << ": " << without_tracer_notes(result.err);
        EXPECT_EQ(collection.list(), tidied_list()) << what;
        EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list) << what;
        for (const char* kept : {"qx_flv_list.dat", "qx_flv_list.dat.bak"}) {
            struct stat info;
            ASSERT_EQ(stat(collection.path(kept).c_str(), &info), 0) << what;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << what << ": " << kept;
        }
    }
}

// A file under the lock's name that no run made (a hard link to a file of
// the user's, another user's file) is no lock that can be read: the run is
// refused, and the file is never written through.
TEST(RunSafety, FileUnderTheLocksNameThatIsNoLockIsLeftAlone) {
    const struct {
        const char* what;
        bool hard_link;
    } cases[]{{"a hard link to the user's file", true}, {"another user's file", false}};
    for (const auto& [what, hard_link] : cases) {
        if (!hard_link && geteuid() != 0) {
            std::cout << "skipped (" << what << "): only root can give a file another owner\n";
            continue;
        }
        Collection collection("collection");
        const std::string list = typical_collection(collection);
        const std::filesystem::path stale = collection.path("tmp_lock.txt");
        const std::filesystem::path own = collection.dir().parent_path() / "own.txt";
        std::ofstream(own) << "the user's own file\n";
        if (hard_link) {
            std::filesystem::create_hard_link(own, stale);
        } else {
            std::filesystem::copy_file(own, stale);
            ASSERT_EQ(chown(stale.c_str(), 65534, 65534), 0);
        }
        RunResult result = collection.run();
        EXPECT_EQ(result.status, 255) << what;
        EXPECT_EQ(result.err,
                  format_message(MSG_LOCK_UNREADABLE) + format_message(MSG_LOCK_REMOVE_IF_GONE))
            << what;
        EXPECT_EQ(collection.read_file("tmp_lock.txt"), "the user's own file\n") << what;
        EXPECT_EQ(collection.list(), list) << what;
        std::ifstream in(own);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file\n");
    }
}

// Where the lock file cannot be removed (a Samba share removes no file held
// open: EBUSY), it is removed once closed, while it answers busy; where it
// still cannot be, it is given back, so that the next run, here or on
// another computer, takes it over.
TEST(RunSafety, LockThatCannotBeRemovedIsGivenBack) {
    const struct {
        const char* what;
        const char* busy;
        bool left;
    } cases[]{{"busy while held", "1", false}, {"busy for good", "1+", true}};
    for (const auto& [what, busy, left] : cases) {
        Collection collection;
        if (!strace_can_trace(collection)) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        typical_collection(collection);
        LaunchOptions options;
        options.wrapper =
            under_strace({"-f", "-o", "/dev/null", "-P", "tmp_lock.txt", "-e",
                          std::string("inject=unlink,unlinkat:error=EBUSY:when=") + busy});
        const RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(without_tracer_notes(result.err), "") << what;
        EXPECT_EQ(collection.list(), tidied_list()) << what;
        ASSERT_EQ(collection.exists("tmp_lock.txt"), left) << what;
        if (left) {
            EXPECT_TRUE(collection.read_file("tmp_lock.txt").starts_with(RELEASED_HEADER));
        }
        const RunResult next = collection.run();
        EXPECT_EQ(next.status, 0) << what << ": " << next.err;
        EXPECT_EQ(next.err, "") << what;
        EXPECT_EQ(collection.top_level(), TIDIED_FILES) << what;
    }
}

// "<device> <inode> 0", as a record names a file.
std::string identity_field(const std::filesystem::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("stat failed");
    }
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " 0";
}

// The record of a run of the previous release, whose scratch names were
// fixed, killed before or after it renamed its new list over the list, is
// finished or rolled back as one of this release; what it made goes.
TEST(RunSafety, RecordOfThePreviousReleaseIsRecovered) {
    const struct {
        const char* what;
        bool renamed;
        const Message& said;
    } cases[]{{"killed before the rename", false, MSG_RECORD_ROLLED_BACK},
              {"killed after the rename", true, MSG_RECORD_COMPLETED}};
    for (const auto& [what, renamed, said] : cases) {
        Collection collection;
        const std::string list = typical_collection(collection);
        collection.write_file("tmp_list.txt", tidied_list());
        std::filesystem::create_hard_link(collection.path("qx_flv_list.dat"),
                                          collection.path("tmp_backup.txt"));
        const std::string record =
            "qxtidy record 1\nlist qx_flv_list.dat\nold " +
            identity_field(collection.path("qx_flv_list.dat")) + "\nnew " +
            identity_field(collection.path("tmp_list.txt")) +
            "\nnew-name tmp_list.txt\nbackup-name tmp_backup.txt\nheld \nend\n";
        collection.write_file("tmp_tidy.txt", record);
        if (renamed) {
            std::filesystem::rename(collection.path("tmp_list.txt"),
                                    collection.path("qx_flv_list.dat"));
        }
        const RunResult result = collection.run();
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(result.out.find(format_message(said)), 0u) << what << ": " << result.out;
        EXPECT_EQ(collection.list(), tidied_list()) << what;
        EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list) << what;
        EXPECT_EQ(collection.top_level(), TIDIED_FILES) << what;
    }
}

// A collection a tidy of 1.3.0 left, whole or killed after its rename (its
// record names the hold and has no kind): --undo of this version brings
// back the list and the thumbnail held.
TEST(RunSafety, TidyOfThePreviousReleaseIsUndone) {
    const std::string hold = "pic/.qxtidy-removed/20261221-000000-7";
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed after its rename" : "complete");
        Collection collection;
        const std::string list = typical_collection(collection);
        std::filesystem::create_directories(collection.path(hold));
        std::filesystem::rename(collection.path("pic/b.flv.jpg"),
                                collection.path(hold + "/b.flv.jpg"));
        collection.write_file("tmp_list.txt", tidied_list());
        std::filesystem::create_hard_link(
            collection.path("qx_flv_list.dat"),
            collection.path(killed ? "tmp_backup.txt" : "qx_flv_list.dat.bak"));
        if (killed) {
            collection.write_file(
                "tmp_tidy.txt", "qxtidy record 1\nlist qx_flv_list.dat\nold " +
                                    identity_field(collection.path("qx_flv_list.dat")) + "\nnew " +
                                    identity_field(collection.path("tmp_list.txt")) +
                                    "\nnew-name tmp_list.txt\nbackup-name tmp_backup.txt\nheld " +
                                    hold.substr(hold.rfind('/') + 1) + "\nend\n");
        }
        std::filesystem::rename(collection.path("tmp_list.txt"),
                                collection.path("qx_flv_list.dat"));
        const RunResult result = run_program(collection.dir(), tool_path(), {"--undo"}, {});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(collection.list(), list);
        EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), tidied_list());
        EXPECT_EQ(collection.thumbnails(),
                  (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"}));
        EXPECT_FALSE(collection.exists("pic/.qxtidy-removed"));
        EXPECT_EQ(collection.top_level(), TIDIED_FILES);
    }
}

// The last-tidy file lies among the user's folders: a hold it names that
// is no folder directly inside the holding folder is never deleted or
// brought back, whatever it leads to.
TEST(RunSafety, HoldNamesThatLeadOutOfTheHoldingFolderAreNotFollowed) {
    for (const char* name : {"..", ".", "../../movie", "x/../.."}) {
        SCOPED_TRACE(name);
        Collection collection;
        typical_collection(collection);
        std::filesystem::create_directories(collection.path("pic/.qxtidy-removed"));
        collection.write_file("pic/.qxtidy-removed/last-tidy.txt",
                              std::string("qxtidy last tidy 1\nheld 20270101-000000-1\n"
                                          "thumbnails 0\nundo none\nmissing 0\nback 0\n"
                                          "returning ") +
                                  name + "\nreleased " + name + "\nend\n");
        const RunResult tidy = collection.run();
        EXPECT_EQ(tidy.status, 0) << tidy.err;
        EXPECT_EQ(collection.list(), tidied_list());
        EXPECT_EQ(collection.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "c.flv.jpg"}));
        EXPECT_EQ(collection.held(), std::vector<std::string>{"b.flv.jpg"});
        EXPECT_TRUE(collection.exists("movie/a.flv"));
        EXPECT_TRUE(collection.exists("movie/c.flv"));
    }
}

// --- The lock file as runs on several computers find it: written here as
// another computer, or a run of this one, would leave it.

std::string first_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// This computer and its boot as the system names them, read here on their
// own; nothing where the system keeps no such names.
std::optional<LockHolder> this_computer() {
    LockHolder computer;
    computer.machine = first_line_of("/etc/machine-id");
    if (computer.machine.empty()) {
        computer.machine = first_line_of("/var/lib/dbus/machine-id");
    }
    computer.boot = first_line_of("/proc/sys/kernel/random/boot_id");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    computer.host = host;
    if (computer.machine.empty() || computer.boot.empty()) {
        return std::nullopt;
    }
    return computer;
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks
// since the boot.
std::string start_of(pid_t pid) {
    const std::string stat = first_line_of(("/proc/" + std::to_string(pid) + "/stat").c_str());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) {
        fields >> field;
    }
    return field;
}

// The number of a process that has ended.
pid_t ended_process() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// A child process that runs until the object goes: it waits for the end of
// a pipe that only the object holds open.
class LiveChild {
  public:
    LiveChild() {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ends[0]);
        write_end_ = ends[1];
    }
    ~LiveChild() {
        close(write_end_);
        waitpid(pid_, nullptr, 0);
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
    int write_end_ = -1;
};

// Scratch files of a run on another computer.
const std::vector<std::string> OTHER_RUNS_FILES{"tmp_line.desk-2-4242.txt",
                                                "tmp_list.desk-2-4242.txt"};

// A run, a dry run, an undo and a dry undo, each with status 255, saying
// `said` (whose lock it is and since when, or that another run works), and
// nothing changed.
void expect_every_run_refused(const Collection& collection, const std::string& said,
                              const std::string& what) {
    const std::map<std::string, std::string> before = tree_snapshot(collection.dir());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-n"}, {"--undo"}, {"--undo", "-n"}}) {
        const std::string run = what + ", with " + std::to_string(arguments.size()) + " options";
        const RunResult result = run_program(collection.dir(), tool_path(), arguments, {});
        EXPECT_EQ(result.status, 255) << run;
        EXPECT_EQ(result.out, "") << run;
        EXPECT_EQ(result.err, said) << run;
        EXPECT_EQ(tree_snapshot(collection.dir()), before) << run;
    }
}

// A tidied collection in which a run would change the list again, and
// undo would bring the backup back.
std::string collection_with_a_backup(const Collection& collection) {
    const std::string list = typical_collection(collection);
    EXPECT_EQ(collection.run().status, 0);
    collection.write_list(tidied_list() + entry_line("b.flv"));
    return list;
}

// Nothing proves a run of another computer, of an earlier boot, or of a
// process that still runs here gone: every run is refused, and says whose
// lock it is, or, for the process here, that another run works.
TEST(LockFile, LockNotProvenStaleRefusesEveryRun) {
    const std::optional<LockHolder> here = this_computer();
    if (!here) {
        GTEST_SKIP() << "this system keeps no machine or boot id";
    }
    const LiveChild child;
    const struct {
        const char* what;
        std::function<void(LockHolder&)> holder;
    } cases[]{
        {"another computer",
         [](LockHolder& h) {
             h.machine = "0123456789abcdef0123456789abcdef";
             h.host = "desk-2";
             h.process = static_cast<std::uint64_t>(ended_process());
         }},
        {"an earlier boot of this computer",
         [](LockHolder& h) {
             h.boot = "00000000-0000-0000-0000-000000000000";
             h.process = static_cast<std::uint64_t>(ended_process());
         }},
        {"a live process of this computer",
         [&child](LockHolder& h) {
             h.process = static_cast<std::uint64_t>(child.pid());
             h.process_start = start_of(child.pid());
         }},
    };
    for (const auto& [what, change] : cases) {
        Collection collection;
        collection_with_a_backup(collection);
        LockHolder holder = *here;
        holder.process_start = std::string("1");
        holder.started = "2026-12-20 08:00:00 UTC";
        change(holder);
        collection.write_file("tmp_lock.txt", lock_text(holder));
        for (const std::string& name : OTHER_RUNS_FILES) {
            collection.write_file(name, "another run's\n");
        }
        // A run of this computer whose process still runs is another run;
        // of any other nothing is known but whose lock it is.
        const bool running = holder.process == static_cast<std::uint64_t>(child.pid());
        expect_every_run_refused(collection,
                                 running ? format_message(MSG_ANOTHER_RUN)
                                         : format_message(MSG_LOCK_HELD_BY, holder.host) +
                                               format_message(MSG_LOCK_SINCE, holder.started) +
                                               format_message(MSG_LOCK_REMOVE_IF_GONE),
                                 what);
    }
}

// A lock that a run of this computer left, since this boot, whose process
// is gone (or is another one by now), is stale: a dry run goes on and leaves
// it; a run removes it with the gone run's scratch files that no record
// names, and makes its own. Another run's scratch files stay as they are.
TEST(LockFile, LockOfAGoneRunOfThisComputerIsTakenOver) {
    const std::optional<LockHolder> here = this_computer();
    if (!here) {
        GTEST_SKIP() << "this system keeps no machine or boot id";
    }
    const struct {
        const char* what;
        pid_t process;
        std::string start;
    } cases[]{{"its process gone", ended_process(), "1"},
              {"its process number used again", getpid(), "1"}};
    for (const auto& [what, process, start] : cases) {
        Collection collection;
        typical_collection(collection);
        LockHolder holder = *here;
        holder.process = static_cast<std::uint64_t>(process);
        holder.process_start = start;
        holder.started = "2026-12-20 08:00:00 UTC";
        const std::string left = lock_text(holder);
        collection.write_file("tmp_lock.txt", left);
        // Killed before its record was written: nothing names them.
        for (const char* stem : {"tmp_line", "tmp_list", "tmp_backup"}) {
            collection.write_file(scratch_name(stem, holder), "2\n");
        }
        for (const std::string& name : OTHER_RUNS_FILES) {
            collection.write_file(name, "another run's\n");
        }

        const RunResult dry_run = run_program(collection.dir(), tool_path(), {"-n"}, {});
        EXPECT_EQ(dry_run.status, 0) << what << ": " << dry_run.err;
        EXPECT_EQ(collection.read_file("tmp_lock.txt"), left) << what;

        const RunResult result = collection.run();
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(result.err, "") << what;
        EXPECT_EQ(collection.list(), tidied_list()) << what;
        for (const std::string& name : OTHER_RUNS_FILES) {
            EXPECT_EQ(collection.read_file(name), "another run's\n") << what;
        }
        std::vector<std::string> expected = TIDIED_FILES;
        expected.insert(expected.end(), OTHER_RUNS_FILES.begin(), OTHER_RUNS_FILES.end());
        EXPECT_EQ(collection.top_level(), expected) << what;
    }
}

// A run writes down who it is while it holds the lock, and names its line
// numbers after itself.
TEST(LockFile, HeldLockNamesItsRun) {
    Collection collection;
    if (!strace_can_trace(collection)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    typical_collection(collection);
    const int opens = calls_in_a_clean_run(collection, "qx_flv_list.dat", "openat");
    HeldRun run(collection, "qx_flv_list.dat", "openat", opens - 1);
    ASSERT_TRUE(run.held()) << "the run never stopped";
    const std::optional<LockRecord> record = parse_lock_text(collection.read_file("tmp_lock.txt"));
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->released);
    const LockHolder& holder = record->holder;
    EXPECT_EQ(holder.process, static_cast<std::uint64_t>(run.tool()));
    // qemu-user answers the tool's own /proc/self/stat with a start of its
    // making, which the system's view of the process does not share.
    if (tool_emulator().empty()) {
        EXPECT_EQ(holder.process_start, start_of(run.tool()));
    }
    if (const std::optional<LockHolder> here = this_computer()) {
        EXPECT_EQ(holder.machine, here->machine);
        EXPECT_EQ(holder.boot, here->boot);
        EXPECT_EQ(holder.host, here->host);
    }
    EXPECT_TRUE(holder.started.ends_with(" UTC")) << holder.started;
    EXPECT_TRUE(collection.exists(scratch_name("tmp_line", holder)));
    const RunResult result = run.resume();
    EXPECT_EQ(result.status, 0) << without_tracer_notes(result.err);
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

// A lock file left behind is opened for reading only (gvfs opens no
// existing file for reading and writing), also one that may only be read.
TEST(LockFile, LeftLockIsOnlyEverRead) {
    Collection collection;
    if (!strace_can_trace(collection)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    typical_collection(collection);
    LockHolder holder;
    holder.host = "desk-2";
    holder.process = 4242;
    collection.write_file("tmp_lock.txt", std::string(RELEASED_HEADER) +
                                              lock_text(holder).substr(LOCK_HEADER.size()));
    std::filesystem::permissions(collection.path("tmp_lock.txt"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    const std::filesystem::path log =
        collection.dir().parent_path() / (collection.dir().filename().string() + ".opens");
    LaunchOptions traced;
    traced.wrapper =
        under_strace({"-f", "-o", log.string(), "-P", "tmp_lock.txt", "-e", "trace=open,openat"});
    const RunResult result = collection.run(traced);
    EXPECT_EQ(result.status, 0) << without_tracer_notes(result.err);
    EXPECT_EQ(without_tracer_notes(result.err), "");
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
    std::ifstream in(log);
    int opens = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("open") == std::string::npos) {
            continue;
        }
        ++opens;
        // Only ever made afresh, or read.
        EXPECT_TRUE(line.find("O_RDONLY") != std::string::npos ||
                    line.find("O_EXCL") != std::string::npos)
            << line;
    }
    EXPECT_GE(opens, 1) << "the lock file was never opened";
    std::filesystem::remove(log);
}

// Sets the time `path` was last written to `age` ago.
void make_older(const std::filesystem::path& path, std::chrono::seconds age) {
    struct timespec times[2];
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    times[0].tv_sec -= static_cast<time_t>(age.count());
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// An empty lock that a run killed between making and writing it left, on
// a disk of this computer: once older than a live run's lock is ever
// empty, and while nothing holds its local lock, a dry run goes on and
// leaves it, and a run takes it over; younger, or held, every run is
// refused and says how to tell whether a run still goes.
TEST(LockFile, EmptyLockOnALocalDiskIsTakenOverOnlyOnceOldAndFree) {
    {
        const Collection probe;
        platform::DiskFileSystem disk;
        const platform::Result<platform::Directory> folder =
            disk.open_directory(probe.dir().c_str());
        ASSERT_TRUE(folder.ok());
        if (!disk.on_local_disk(*folder)) {
            GTEST_SKIP() << "the temporary folder is on no local disk: "
                         << disk.file_system_type(*folder);
        }
    }
    const std::string refused =
        format_message(MSG_LOCK_EMPTY) + format_message(MSG_LOCK_REMOVE_IF_GONE);
    const struct {
        const char* what;
        std::chrono::seconds age;
        bool held;
        std::string said;
    } refusals[]{
        {"made a moment ago", std::chrono::seconds{0}, false, refused},
        {"nine seconds old", std::chrono::seconds{9}, false, refused},
        {"an hour old, its local lock held", std::chrono::hours{1}, true,
         format_message(MSG_ANOTHER_RUN)},
    };
    for (const auto& [what, age, held, said] : refusals) {
        Collection collection;
        collection_with_a_backup(collection);
        collection.write_file("tmp_lock.txt", "");
        std::optional<platform::File> holder;
        if (held) {
            holder.emplace(hold_run_lock(collection.path("tmp_lock.txt")));
        }
        make_older(collection.path("tmp_lock.txt"), age);
        expect_every_run_refused(collection, said, what);
    }

    Collection collection;
    typical_collection(collection);
    collection.write_file("tmp_lock.txt", "");
    make_older(collection.path("tmp_lock.txt"), std::chrono::seconds{11});
    const RunResult dry_run = run_program(collection.dir(), tool_path(), {"-n"}, {});
    EXPECT_EQ(dry_run.status, 0) << dry_run.err;
    EXPECT_EQ(dry_run.err, "");
    EXPECT_EQ(collection.read_file("tmp_lock.txt"), "");
    const RunResult result = collection.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(collection.top_level(), TIDIED_FILES);
}

// Far more missing entries than a pipe holds the report of.
void many_missing_entries(const Collection& collection) {
    std::string list = entry_line("kept.flv");
    collection.add_video("kept.flv");
    collection.add_thumbnail("kept.flv");
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "gone" + std::to_string(i) + ".flv";
        list += entry_line(name);
        collection.add_thumbnail(name);
    }
    collection.write_list(list);
}

// A reader that stops reading, or a full disk, loses the report: the run
// still goes to its end, then says so and fails.
TEST(RunSafety, LostOutputIsAFailureOfARunThatStillFinishes) {
    if (!tool_emulator().empty()) {
        GTEST_SKIP() << "the shell would start the tool without its emulator";
    }
    const struct {
        const char* command;
        Condition condition;
    } cases[]{{R"({ "$0"; echo $? >status; } | head -c 200 >/dev/null)", Condition::broken_pipe},
              {R"("$0" >/dev/full; echo $? >status)", Condition::no_space}};
    for (const auto& [command, condition] : cases) {
        Collection collection;
        many_missing_entries(collection);
        RunResult result = run_program(collection.dir(), "sh", {"-c", command, tool_path()}, {});
        EXPECT_EQ(collection.read_file("status"), "255\n") << command;
        EXPECT_EQ(result.err, format_message(MSG_OUTPUT_LOST) + reason_line("stdout", condition))
            << command;
        EXPECT_EQ(collection.list(), entry_line("kept.flv")) << command;
        EXPECT_EQ(collection.thumbnails(), std::vector<std::string>{"kept.flv.jpg"}) << command;
        EXPECT_EQ(collection.top_level(),
                  (std::vector<std::string>{"movie", "pic", "qx_flv_list.dat",
                                            "qx_flv_list.dat.bak", "status"}))
            << command;
    }
}

// Started with standard streams closed, the run opens them on the null
// device before anything else: the lock file, which holds the lines to
// remove, must not be the descriptor its notices go to.
TEST(RunSafety, ClosedStandardStreamsTakeNoFileOfTheRun) {
    if (!tool_emulator().empty()) {
        GTEST_SKIP() << "the shell would start the tool without its emulator";
    }
    const struct {
        const char* closed;
        bool pic;
    } cases[]{{"<&- 2>&-", false}, {">&- 2>&-", false}, {"<&- >&- 2>&-", true}};
    for (const auto& [closed, pic] : cases) {
        Collection collection;
        // Read the usual way its name is ".flv", which is gone; read the
        // other way it is a.flv, which is there: kept with a notice.
        const std::string other = "<movie><title>a.flv</title></movie>\r\n";
        std::string list = other;
        for (const char* name : {"b.flv", "c.flv", "d.flv", "e.flv"}) {
            list += entry_line(name);
        }
        collection.write_list(list);
        collection.add_video("a.flv");
        if (!pic) {
            std::filesystem::remove(collection.path("pic"));
        }
        const std::string command = std::string(R"("$0" )") + closed + "; echo $? >status";
        run_program(collection.dir(), "sh", {"-c", command, tool_path()}, {});
        EXPECT_EQ(collection.read_file("status"), "0\n") << closed;
        EXPECT_EQ(collection.list(), other) << closed;
        EXPECT_FALSE(collection.exists("tmp_lock.txt")) << closed;
    }
}

std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// rw for its owner and for nobody (65534), r for its group, nothing for
// others, as Linux stores an access control list: its mode is then 0660,
// the group bits being the mask.
std::string access_control_list() {
    std::string acl{'\x02', '\0', '\0', '\0'};
    const auto entry = [&acl](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        for (std::uint32_t value : {std::uint32_t{tag}, std::uint32_t{permissions}}) {
            acl += static_cast<char>(value & 0xFF);
            acl += static_cast<char>(value >> 8);
        }
        for (int shift = 0; shift < 32; shift += 8) {
            acl += static_cast<char>((id >> shift) & 0xFF);
        }
    };
    constexpr std::uint32_t UNDEFINED = 0xFFFFFFFF;
    entry(0x01, 6, UNDEFINED);  // the owner
    entry(0x02, 6, 65534);      // nobody
    entry(0x04, 4, UNDEFINED);  // the owning group
    entry(0x10, 6, UNDEFINED);  // the mask
    entry(0x20, 0, UNDEFINED);  // others
    return acl;
}

// The new list keeps the old list's access control list and its other
// extended attributes; where the list cannot be kept, a notice names it and
// the mode gives the group no more than its own entry did.
TEST(RunSafety, NewListKeepsTheAccessControlListAndNeverWidens) {
    Collection collection;
    if (!strace_can_trace(collection)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::filesystem::path list = collection.path("qx_flv_list.dat");
    const std::string acl = access_control_list();
    for (const bool kept : {true, false}) {
        typical_collection(collection);
        if (setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
            setxattr(list.c_str(), "user.comment", "kept", 4, 0) != 0) {
            GTEST_SKIP() << "the file system here keeps no access control lists or user "
                            "attributes";
        }
        LaunchOptions options;
        if (!kept) {
            options.wrapper = under_strace(
                {"-f", "-o", "/dev/null", "-e", "inject=fsetxattr:error=EOPNOTSUPP:when=1"});
        }
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(collection.list(), tidied_list());
        struct stat info;
        ASSERT_EQ(stat(list.c_str(), &info), 0);
        if (kept) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(attribute(list, "system.posix_acl_access"), acl);
            EXPECT_EQ(attribute(list, "user.comment"), "kept");
            EXPECT_EQ(info.st_mode & 07777, 0660u);
        } else {
            EXPECT_EQ(result.err,
                      format_message(MSG_ATTRIBUTE_NOT_KEPT, "system.posix_acl_access") +
                          reason_line("qx_flv_list.dat", Condition::not_supported));
            EXPECT_EQ(attribute(list, "system.posix_acl_access"), std::nullopt);
            EXPECT_EQ(attribute(list, "user.comment"), "kept");
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
        std::filesystem::remove(collection.path("qx_flv_list.dat.bak"));
    }
}

// A folder's default access control list gives every file made in it an
// access control list of its own; the new list of a list without one has
// none either, so that no one is given what the old list never gave.
TEST(RunSafety, NewListTakesNoAccessControlListFromItsFolder) {
    Collection collection;
    typical_collection(collection);
    const std::filesystem::path list = collection.path("qx_flv_list.dat");
    std::filesystem::permissions(list, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    const std::string acl = access_control_list();
    if (setxattr(collection.dir().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "the file system here keeps no access control lists";
    }
    RunResult result = collection.run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(collection.list(), tidied_list());
    EXPECT_EQ(attribute(list, "system.posix_acl_access"), std::nullopt);
    struct stat info;
    ASSERT_EQ(stat(list.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The owner and the group of a list that another user tidies are kept each
// on its own: a member of the list's group keeps the group, so that the
// group keeps what it may do with its list. Where the group cannot be kept,
// the new list's group bits are cleared, with a notice, rather than given
// to the runner's group.
TEST(RunSafety, GroupIsKeptApartFromTheOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the list to one user and run as another";
    }
    constexpr uid_t OWNER = 1001;
    constexpr gid_t GROUP = 1002;
    constexpr uid_t RUNNER = 1003;
    const std::string owner_not_kept = format_message(MSG_OWNER_NOT_KEPT) +
                                       reason_line("qx_flv_list.dat", Condition::not_permitted);
    const struct {
        const char* what;
        const char* groups;
        mode_t mode;
        gid_t group_after;
        mode_t mode_after;
        std::string err;
    } cases[]{
        {"a member of the list's group", "--groups=1002", 0664, GROUP, 0664, owner_not_kept},
        {"not a member, the group may write", "--clear-groups", 0666, RUNNER, 0606,
         owner_not_kept + format_message(MSG_GROUP_ACCESS_REMOVED) +
             reason_line("qx_flv_list.dat", Condition::not_permitted)},
        {"not a member, the group may do nothing", "--clear-groups", 0606, RUNNER, 0606,
         owner_not_kept},
    };
    for (const auto& [what, groups, mode, group_after, mode_after, err] : cases) {
        Collection collection;
        typical_collection(collection);
        const std::filesystem::path list = collection.path("qx_flv_list.dat");
        for (const std::filesystem::path& path : {collection.dir(), collection.path("pic")}) {
            ASSERT_EQ(chmod(path.c_str(), 0777), 0);
        }
        ASSERT_EQ(chown(list.c_str(), OWNER, GROUP), 0);
        ASSERT_EQ(chmod(list.c_str(), mode), 0);
        LaunchOptions options;
        options.wrapper = {"setpriv", "--reuid=1003", "--regid=1003", groups};
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << what << ": " << result.err;
        EXPECT_EQ(result.err, err) << what;
        EXPECT_EQ(collection.list(), tidied_list()) << what;
        struct stat info;
        ASSERT_EQ(stat(list.c_str(), &info), 0) << what;
        EXPECT_EQ(info.st_uid, RUNNER) << what;
        EXPECT_EQ(info.st_gid, group_after) << what;
        EXPECT_EQ(info.st_mode & 07777, mode_after) << what;
    }
}

// The group whose two members share a collection, and the members, made
// where they are missing.
constexpr const char* SHARING_GROUP = "qxtidy-share";
constexpr const char* FIRST_MEMBER = "qxtidy-member-a";
constexpr const char* SECOND_MEMBER = "qxtidy-member-b";

// Why the members cannot be had here; nothing once they are there.
// Whether a user other than its owner may run the tool under test: every
// folder on its way lets others through. An installed copy in a scratch
// root of root's own does not.
bool others_may_run_the_tool() {
    const std::filesystem::path tool = std::filesystem::absolute(tool_path());
    for (std::filesystem::path at = tool; at != at.root_path(); at = at.parent_path()) {
        struct stat info;
        if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> make_members() {
    if (!others_may_run_the_tool()) {
        return "the tool under test lies where other users may not run it";
    }
    if (!getgrnam(SHARING_GROUP) && run_program("/", "groupadd", {SHARING_GROUP}, {}).status != 0 &&
        !getgrnam(SHARING_GROUP)) {
        return "groupadd cannot make the group";
    }
    for (const char* member : {FIRST_MEMBER, SECOND_MEMBER}) {
        if (!getpwnam(member) &&
            run_program("/", "useradd", {"-M", "-N", "-g", SHARING_GROUP, member}, {}).status !=
                0 &&
            !getpwnam(member)) {
            return std::string("useradd cannot make ") + member;
        }
    }
    return std::nullopt;
}

// A run as `member` of the group, with `umask`.
LaunchOptions as_member(const char* member, const char* umask) {
    LaunchOptions options;
    options.wrapper = {"setpriv",
                       std::string("--reuid=") + member,
                       std::string("--regid=") + SHARING_GROUP,
                       "--init-groups",
                       "sh",
                       "-c",
                       std::string("umask ") + umask + " && exec \"$0\" \"$@\""};
    return options;
}

// The collection as the first member keeps it for the group: every folder
// theirs and the group's, setgid and group-writable, every file
// group-writable.
void give_to_the_group(const Collection& collection) {
    const passwd* owner = getpwnam(FIRST_MEMBER);
    const group* shared = getgrnam(SHARING_GROUP);
    ASSERT_TRUE(owner && shared);
    std::vector<std::filesystem::path> paths{collection.dir()};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(collection.dir())) {
        paths.push_back(entry.path());
    }
    for (const std::filesystem::path& path : paths) {
        ASSERT_EQ(lchown(path.c_str(), owner->pw_uid, shared->gr_gid), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), std::filesystem::is_directory(path) ? 02775 : 0664), 0)
            << path;
    }
}

// The other member's list is theirs: only root could give it back to the
// member whose list it replaces.
std::string owner_not_kept_by_a_member() {
    return format_message(MSG_OWNER_NOT_KEPT) +
           reason_line("qx_flv_list.dat", Condition::not_permitted);
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Five entries, three of them gone.
const std::vector<std::string> SHARED_NAMES{"a.flv", "gone1.flv", "b.flv", "gone2.flv",
                                            "gone3.flv"};

std::string shared_collection(const Collection& collection) {
    std::string list;
    for (const std::string& name : SHARED_NAMES) {
        list += entry_line(name);
        collection.add_thumbnail(name);
        if (!name.starts_with("gone")) {
            collection.add_video(name);
        }
    }
    collection.write_list(list);
    return list;
}

std::vector<std::string> every_thumbnail() {
    std::vector<std::string> names;
    for (const std::string& name : SHARED_NAMES) {
        names.push_back(name + ".jpg");
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Two users of one group share a collection in setgid folders, as on a NAS
// used over ssh and over the share: what one member tidies, the other
// undoes, every thumbnail back, and tidies again. The holding folders are
// made as pic's files are and given pic's group bits, also under a umask
// that takes them away.
TEST(SharedCollection, WhatOneMemberTidiesTheOtherUndoesAndTidies) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make two users of one group and run as each";
    }
    if (const std::optional<std::string> missing = make_members()) {
        GTEST_SKIP() << *missing;
    }
    for (const char* umask : {"002", "022"}) {
        Collection collection;
        const std::string list = shared_collection(collection);
        give_to_the_group(collection);
        const std::string what = std::string("umask ") + umask;

        const RunResult tidy = collection.run(as_member(FIRST_MEMBER, umask));
        ASSERT_EQ(tidy.status, 0) << what << ": " << tidy.err;
        const std::filesystem::path root = collection.path("pic/.qxtidy-removed");
        EXPECT_EQ(mode_of(root), 02775) << what;
        for (const auto& hold : std::filesystem::directory_iterator(root)) {
            if (hold.is_directory()) {
                EXPECT_EQ(mode_of(hold.path()), 02775) << what;
            }
        }

        const LaunchOptions second = as_member(SECOND_MEMBER, "002");
        RunResult undone = run_program(collection.dir(), tool_path(), {"--undo"}, second);
        EXPECT_EQ(undone.status, 0) << what << ": " << undone.err;
        EXPECT_EQ(undone.err, owner_not_kept_by_a_member()) << what;
        EXPECT_EQ(collection.list(), list) << what;
        EXPECT_EQ(collection.thumbnails(), every_thumbnail()) << what;
        EXPECT_FALSE(collection.exists("pic/.qxtidy-removed")) << what;

        const RunResult again = collection.run(second);
        EXPECT_EQ(again.status, 0) << what << ": " << again.err;
        EXPECT_EQ(again.err, "") << what;
        EXPECT_EQ(collection.list(), entry_line("a.flv") + entry_line("b.flv")) << what;
        EXPECT_EQ(collection.held().size(), 3U) << what;

        // The first member's next tidy deletes the other's hold.
        std::filesystem::remove(collection.path("movie/a.flv"));
        const RunResult next = collection.run(as_member(FIRST_MEMBER, umask));
        EXPECT_EQ(next.status, 0) << what << ": " << next.err;
        EXPECT_EQ(next.err, owner_not_kept_by_a_member()) << what;
        EXPECT_EQ(collection.list(), entry_line("b.flv")) << what;
        EXPECT_EQ(collection.held(), std::vector<std::string>{"a.flv.jpg"}) << what;
    }
}

// An earlier tidy's hold that the other member may not open (made by an
// earlier version for its maker alone) does not stop that member's tidy:
// it is committed, and says which hold it leaves, with how to share it.
TEST(SharedCollection, TidyThatCannotDeleteAnotherMembersHoldCommitsAndNamesIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make two users of one group and run as each";
    }
    if (const std::optional<std::string> missing = make_members()) {
        GTEST_SKIP() << *missing;
    }
    Collection collection;
    shared_collection(collection);
    give_to_the_group(collection);
    ASSERT_EQ(collection.run(as_member(FIRST_MEMBER, "002")).status, 0);
    const std::filesystem::path root = collection.path("pic/.qxtidy-removed");
    std::string earlier;
    for (const auto& hold : std::filesystem::directory_iterator(root)) {
        if (hold.is_directory()) {
            earlier = hold.path().filename().string();
            ASSERT_EQ(chmod(hold.path().c_str(), 02700), 0);
        }
    }
    ASSERT_FALSE(earlier.empty());
    std::filesystem::remove(collection.path("movie/a.flv"));

    const RunResult result = collection.run(as_member(SECOND_MEMBER, "002"));
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string shown = "pic/.qxtidy-removed/" + earlier;
    // Said as the tidy looks into the earlier holds for thumbnails to carry,
    // before the list is replaced.
    EXPECT_EQ(result.err, format_message(MSG_HOLD_NOT_SHARED, shown, shown) +
                              format_message(MSG_HOLD_NOT_DELETED, shown) +
                              reason_line(earlier, Condition::access_denied) +
                              owner_not_kept_by_a_member());
    EXPECT_EQ(collection.list(), entry_line("b.flv"));
    EXPECT_TRUE(collection.exists(shown));
    EXPECT_EQ(collection.held().size(), 4U);
}

// Holding folders an earlier version made for their maker alone (0700):
// the other member's undo puts the list back, names the folder with how
// its owner shares it, and fails; the owner's next run gives them the
// group's bits and brings the thumbnails back, after which the other
// member tidies again.
TEST(SharedCollection, HoldOfAnEarlierVersionIsNamedToTheOtherMemberAndSharedByItsOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make two users of one group and run as each";
    }
    if (const std::optional<std::string> missing = make_members()) {
        GTEST_SKIP() << *missing;
    }
    Collection collection;
    const std::string list = shared_collection(collection);
    give_to_the_group(collection);
    const LaunchOptions first = as_member(FIRST_MEMBER, "002");
    const LaunchOptions second = as_member(SECOND_MEMBER, "002");
    ASSERT_EQ(collection.run(first).status, 0);
    const std::filesystem::path root = collection.path("pic/.qxtidy-removed");
    // As the earlier version left them: no last-tidy file, the folders its
    // maker's alone.
    std::filesystem::remove(root / "last-tidy.txt");
    for (const auto& hold : std::filesystem::directory_iterator(root)) {
        ASSERT_EQ(chmod(hold.path().c_str(), 02700), 0);
    }
    ASSERT_EQ(chmod(root.c_str(), 02700), 0);

    // What the last tidy holds cannot be looked at: the undo changes
    // nothing, and names the folder with how its owner shares it.
    const std::string tidied = collection.list();
    const RunResult refused = run_program(collection.dir(), tool_path(), {"--undo"}, second);
    EXPECT_EQ(refused.status, 255) << refused.err;
    const std::string shown = "pic/.qxtidy-removed";
    EXPECT_EQ(refused.err, format_message(MSG_HOLD_NOT_SHARED, shown, shown) +
                               format_message(MSG_RECORD_UNREADABLE, shown + "/last-tidy.txt") +
                               reason_line(shown + "/last-tidy.txt", Condition::access_denied));
    EXPECT_EQ(collection.list(), tidied);
    EXPECT_EQ(collection.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));

    // Nor can that member tidy: nothing can be held, so nothing changes.
    const RunResult unheld = collection.run(second);
    EXPECT_EQ(unheld.status, 255) << unheld.err;
    EXPECT_TRUE(unheld.err.starts_with(format_message(MSG_HOLD_NOT_SHARED, shown, shown)))
        << unheld.err;
    EXPECT_EQ(collection.list(), tidied);
    EXPECT_EQ(collection.thumbnails(), (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg"}));

    const RunResult owners = run_program(collection.dir(), tool_path(), {"--undo"}, first);
    EXPECT_EQ(owners.status, 0) << owners.err;
    EXPECT_EQ(owners.err, "");
    EXPECT_EQ(collection.list(), list);
    EXPECT_EQ(collection.thumbnails(), every_thumbnail());

    // The list is the owner's again: only root could keep that.
    const RunResult again = collection.run(second);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, owner_not_kept_by_a_member());
    EXPECT_EQ(collection.list(), entry_line("a.flv") + entry_line("b.flv"));
    EXPECT_EQ(mode_of(root), 02775);
}

// Sets or clears the file's immutable or append-only flag; false where the
// file system has no such flags.
bool set_file_flag(const std::filesystem::path& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool set =
        fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags = on ? flags | flag : flags & ~flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return set;
}

// A list that a run could not replace at its end is refused before the
// first thumbnail goes, whatever its mode bits suggest: the system is asked.
TEST(RunSafety, ListThatCannotBeReplacedIsRefusedBeforeAnyChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the list to one user and run as another";
    }
    constexpr uid_t OWNER = 1001;
    constexpr uid_t RUNNER = 1003;
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        mode_t folder_mode;
        int flag;
        bool as_runner;
        const Message& refusal;
    } cases[]{
        {"another user's list, 0644", OWNER, 0644, 0777, 0, true, MSG_LIST_READ_ONLY},
        {"the owner's write bit cleared, 0464", RUNNER, 0464, 0777, 0, true, MSG_LIST_READ_ONLY},
        {"immutable", 0, 0644, 0755, FS_IMMUTABLE_FL, false, MSG_LIST_UNCHANGEABLE},
        {"append only", 0, 0644, 0755, FS_APPEND_FL, false, MSG_LIST_UNCHANGEABLE},
        {"another user's list in a sticky folder", OWNER, 0666, 01777, 0, true,
         MSG_LIST_IN_STICKY_FOLDER},
    };
    for (const auto& [what, owner, mode, folder_mode, flag, as_runner, refusal] : cases) {
        Collection collection;
        const std::string list = typical_collection(collection);
        const std::filesystem::path list_path = collection.path("qx_flv_list.dat");
        ASSERT_EQ(chmod(collection.dir().c_str(), folder_mode), 0);
        ASSERT_EQ(chmod(collection.path("pic").c_str(), 0777), 0);
        ASSERT_EQ(chown(list_path.c_str(), owner, 1002), 0);
        ASSERT_EQ(chmod(list_path.c_str(), mode), 0);
        if (flag != 0 && !set_file_flag(list_path, flag, true)) {
            std::cout << "skipped (" << what << "): the file system has no such flag\n";
            continue;
        }
        LaunchOptions options;
        if (as_runner) {
            options.wrapper = {"setpriv", "--reuid=1003", "--regid=1003", "--groups=1002"};
        }
        RunResult result = collection.run(options);
        if (flag != 0) {
            set_file_flag(list_path, flag, false);
        }
        EXPECT_EQ(result.status, 255) << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_EQ(result.err, format_message(refusal)) << what;
        EXPECT_EQ(collection.list(), list) << what;
        EXPECT_EQ(collection.thumbnails(),
                  (std::vector<std::string>{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"}))
            << what;
        EXPECT_EQ(collection.top_level(),
                  (std::vector<std::string>{"movie", "pic", "qx_flv_list.dat"}))
            << what;
    }
}

// A share through gvfs keeps no modes: fchmod answers EOPNOTSUPP (or
// EPERM), which is no reason to keep the old list; the new list, left as
// it was made, is told to have another mode than the old one.
TEST(RunSafety, FileSystemThatKeepsNoModesIsNoFailure) {
    for (const char* error : {"EOPNOTSUPP", "EPERM"}) {
        Collection collection;
        if (!strace_can_trace(collection)) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        const std::string list = typical_collection(collection);
        struct stat old_list;
        ASSERT_EQ(stat(collection.path("qx_flv_list.dat").c_str(), &old_list), 0);
        ASSERT_NE(old_list.st_mode & 07777, 0600u) << "the test needs a list that is not 0600";
        LaunchOptions options;
        options.wrapper = under_strace(
            {"-f", "-o", "/dev/null", "-e", std::string("inject=fchmod:error=") + error});
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 0) << error << ": " << result.err;
        EXPECT_EQ(result.err, format_message(MSG_MODE_NOT_KEPT, "qx_flv_list.dat",
                                             old_list.st_mode & 07777, 0600))
            << error;
        EXPECT_EQ(collection.list(), tidied_list()) << error;
        EXPECT_EQ(collection.read_file("qx_flv_list.dat.bak"), list) << error;
    }
}

// An interrupt at a chosen step, delivered by strace at the call named. The
// run stops: every thumbnail already gone is reported, in list order, no
// temporary file stays, and the list is the old one unless the rename was
// done.
TEST(RunSafety, InterruptEndsTheRunCleanly) {
    if (!tool_emulator().empty()) {
        GTEST_SKIP() << "strace would count the calls of qemu-user, not the tool's";
    }
    Collection probe;
    if (!strace_can_trace(probe)) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    many_missing_entries(probe);
    const int opens = calls_in_a_clean_run(probe, "qx_flv_list.dat", "openat");
    const struct {
        const char* what;
        std::vector<std::string> strace;
        bool replaced;
    } cases[]{
        {"in the entry pass", {"-P", "pic", "-e", "inject=renameat2:signal=INT:when=5"}, false},
        {"as the new list is written",
         {"-P", "qx_flv_list.dat", "-e",
          "inject=openat:signal=TERM:when=" + std::to_string(opens - 1)},
         false},
        {"as the list is replaced", {"-e", "inject=rename:signal=HUP:when=1"}, true},
    };
    for (const auto& [what, strace, replaced] : cases) {
        Collection collection;
        many_missing_entries(collection);
        const std::string list = collection.list();
        std::vector<std::string> arguments{"-f", "-o", "/dev/null"};
        arguments.insert(arguments.end(), strace.begin(), strace.end());
        LaunchOptions options;
        options.wrapper = under_strace(arguments);
        RunResult result = collection.run(options);
        EXPECT_EQ(result.status, 255) << what;
        EXPECT_EQ(collection.list(), replaced ? entry_line("kept.flv") : list) << what;
        const std::vector<std::string> untidied{"movie", "pic", "qx_flv_list.dat"};
        EXPECT_EQ(collection.top_level(), replaced ? TIDIED_FILES : untidied) << what;
        // Reported in list order; a run interrupted before the list is
        // replaced puts back every thumbnail it took out, one after it
        // holds them all.
        std::size_t at = 0;
        int reported = 0;
        int in_pic = 0;
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "gone" + std::to_string(i) + ".flv";
            const std::size_t report = result.out.find(format_message(MSG_VIDEO_MISSING, name));
            if (report != std::string::npos) {
                EXPECT_GT(report, at) << what << ": " << name << " out of order";
                at = report;
                ++reported;
            }
            in_pic += collection.exists("pic/" + name + ".jpg");
        }
        EXPECT_GT(reported, 0) << what;
        EXPECT_EQ(reported < 3000, !replaced && std::string_view(what) == "in the entry pass")
            << what;
        EXPECT_EQ(in_pic, replaced ? 0 : 3000) << what;
        EXPECT_EQ(collection.held().size(), replaced ? 3000U : 0U) << what;
        EXPECT_EQ(without_tracer_notes(result.err),
                  format_message(MSG_INTERRUPTED) +
                      (replaced ? ""
                                : format_message(MSG_LIST_UNCHANGED) +
                                      format_message(MSG_THUMBNAILS_PUT_BACK, reported)))
            << what;
    }
}

}  // namespace
