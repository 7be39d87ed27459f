// SPDX-License-Identifier: MIT
// Collections in a bad state, each run end to end: every case has one clear
// outcome, and nothing is lost on the way. (A list that is a directory, a
// movie that is a file and a tag inside the prefix are in the end-to-end
// suite.)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "collection.h"
#include "expected_output.h"
#include "messages.h"
#include "test_platform.h"

namespace {

// a.flv and c.flv are present, b.flv is gone; all three have thumbnails.
std::string standard_list() {
    return entry_line("a.flv") + entry_line("b.flv") + entry_line("c.flv");
}

std::string without_b() {
    return entry_line("a.flv") + entry_line("c.flv");
}

std::string failure(const Message& first, const Message& second) {
    return format_message(first) + format_message(second);
}

// `held`: the thumbnails taken out of pic, none where there is no pic.
std::string standard_out(std::int32_t held = 1) {
    return format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") + missing_report("b.flv") +
           read_report("c.flv") + rewrite_report({2}, held);
}

using table_cases::PrintTo;

struct BadInput {
    const char* what;
    // Changes the standard collection; returns the list to write, if other.
    std::function<std::optional<std::string>(const Collection&)> arrange;
    int status;
    // Expected standard output and standard error; nothing means "not compared".
    std::optional<std::string> out;
    std::optional<std::string> err;
    // The list afterwards, from the list before.
    std::function<std::string(const std::string&)> list_after;
    // Thumbnails in pic afterwards (a.flv.jpg and c.flv.jpg always stay).
    std::vector<std::string> thumbnails;
    LaunchOptions options = {};
};

std::string unchanged(const std::string& list) {
    return list;
}

std::string tidied(const std::string&) {
    return without_b();
}

const std::vector<std::string> ALL_THUMBNAILS{"a.flv.jpg", "b.flv.jpg", "c.flv.jpg"};
const std::vector<std::string> KEPT_THUMBNAILS{"a.flv.jpg", "c.flv.jpg"};

std::string random_bytes(std::size_t size) {
    std::mt19937 random(20240601);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() % 256);
    }
    return bytes;
}

// Whoever runs the tool as root reads every file; the unreadable list is
// then tried as an ordinary user.
LaunchOptions as_ordinary_user() {
    LaunchOptions options;
    if (geteuid() == 0) {
        options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    return options;
}

class BadInputTest : public testing::TestWithParam<BadInput> {
  protected:
    void SetUp() override {
        for (const char* name : {"a.flv", "b.flv", "c.flv"}) {
            collection_.add_thumbnail(name);
        }
        collection_.add_video("a.flv");
        collection_.add_video("c.flv");
        collection_.write_list(standard_list());
    }

    Collection collection_;
};

TEST_P(BadInputTest, HasAClearOutcomeAndLosesNothing) {
    const BadInput& input = GetParam();
    if (std::optional<std::string> list = input.arrange(collection_)) {
        collection_.write_list(*list);
    }
    const bool list_is_file = std::filesystem::is_regular_file(collection_.path("qx_flv_list.dat"));
    const std::string before = list_is_file ? collection_.list() : "";
    RunResult result = collection_.run(input.options);
    EXPECT_EQ(result.status, input.status);
    if (input.out) {
        EXPECT_EQ(result.out, *input.out);
    }
    if (input.err) {
        EXPECT_EQ(result.err, *input.err);
    }
    if (list_is_file) {
        EXPECT_EQ(collection_.list(), input.list_after(before));
    }
    if (collection_.exists("pic")) {
        EXPECT_EQ(collection_.thumbnails(), input.thumbnails);
    }
    // No scratch file of the run's own is left by a run that ended well.
    for (const std::string& name : collection_.top_level()) {
        EXPECT_FALSE(result.status == 0 && name != without_run_names(name)) << name;
    }
}

std::string names_line(std::string_view name) {
    return entry_line("a.flv") + entry_line(name) + entry_line("c.flv");
}

const std::string LONG_NAME(5000, 'n');
const std::string HUGE_NAME(10 << 20, 'h');

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTest,
    testing::Values(
        BadInput{"list is a FIFO",
                 [](const Collection& c) {
                     std::filesystem::remove(c.path("qx_flv_list.dat"));
                     mkfifo(c.path("qx_flv_list.dat").c_str(), 0644);
                     return std::nullopt;
                 },
                 255, "",
                 failure(MSG_LIST_UNOPENABLE, MSG_SOME_ERROR) + not_a_file_line("qx_flv_list.dat"),
                 unchanged, ALL_THUMBNAILS},
        BadInput{"list is unreadable",
                 [](const Collection& c) {
                     chmod(c.path("qx_flv_list.dat").c_str(), 0);
                     return std::nullopt;
                 },
                 255, "",
                 failure(MSG_LIST_UNOPENABLE, MSG_SOME_ERROR) +
                     reason_line("qx_flv_list.dat", Condition::access_denied),
                 unchanged, ALL_THUMBNAILS, as_ordinary_user()},
        // Only "not there" is gone: a video that cannot be looked at stays,
        // and the notice says why.
        BadInput{"folder of the video unreadable",
                 [](const Collection& c) {
                     std::filesystem::create_directory(c.path("movie/sub"));
                     c.add_video("sub/x.flv");
                     chmod(c.path("movie/sub").c_str(), 0);
                     chmod(c.dir().c_str(), 0777);
                     chmod(c.path("pic").c_str(), 0777);
                     // The ordinary user may change the list, as its owner would.
                     chmod(c.path("qx_flv_list.dat").c_str(), 0666);
                     return names_line("sub/x.flv");
                 },
                 0,
                 format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                     read_report("sub/x.flv") + read_report("c.flv") +
                     format_message(MSG_LIST_NORMAL),
                 format_message(MSG_VIDEO_UNCERTAIN, "sub/x.flv") +
                     reason_line("sub/x.flv", Condition::access_denied),
                 unchanged, ALL_THUMBNAILS, as_ordinary_user()},
        BadInput{"unreadable video of a name neither UTF-8 nor CP932",
                 [](const Collection& c) {
                     c.add_video("\xFF.flv");
                     c.add_thumbnail("\xFF.flv");
                     chmod(c.path("movie/\xFF.flv").c_str(), 0);
                     chmod(c.dir().c_str(), 0777);
                     chmod(c.path("pic").c_str(), 0777);
                     // The ordinary user may change the list, as its owner would.
                     chmod(c.path("qx_flv_list.dat").c_str(), 0666);
                     return names_line("\xFF.flv");
                 },
                 0,
                 std::nullopt,
                 format_message(MSG_VIDEO_UNCERTAIN, "\xFF.flv") +
                     reason_line("\xFF.flv", Condition::access_denied),
                 unchanged,
                 {"a.flv.jpg", "b.flv.jpg", "c.flv.jpg", "\xFF.flv.jpg"},
                 as_ordinary_user()},
        BadInput{"pic is absent",
                 [](const Collection& c) {
                     std::filesystem::remove_all(c.path("pic"));
                     return std::nullopt;
                 },
                 0,
                 standard_out(0),
                 "",
                 tidied,
                 {}},
        BadInput{"NUL byte in a name",
                 [](const Collection& c) {
                     c.add_video("b");
                     c.add_thumbnail("b");
                     return names_line(std::string("b\0.flv", 6));
                 },
                 0,
                 format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                     read_report(std::string("b\0.flv", 6)) + read_report("c.flv") +
                     format_message(MSG_LIST_NORMAL),
                 format_message(MSG_NAME_REFUSED, std::string("b\0.flv", 6)),
                 unchanged,
                 {"a.flv.jpg", "b.flv.jpg", "b.jpg", "c.flv.jpg"}},
        // No file can have the name here, but a share may allow longer ones.
        BadInput{"5000 byte name", [](const Collection&) { return names_line(LONG_NAME); }, 0,
                 format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") +
                     read_report(LONG_NAME) + read_report("c.flv") +
                     format_message(MSG_LIST_NORMAL),
                 format_message(MSG_VIDEO_UNCERTAIN, LONG_NAME) +
                     reason_line(LONG_NAME, Condition::name_too_long),
                 unchanged, ALL_THUMBNAILS},
        BadInput{"10 MiB name", [](const Collection&) { return names_line(HUGE_NAME); }, 0,
                 std::nullopt, std::nullopt, unchanged, ALL_THUMBNAILS},
        BadInput{"10 MiB line without a tag",
                 [](const Collection&) {
                     return entry_line("a.flv") + std::string(10 << 20, '<') + "\r\n" +
                            entry_line("c.flv");
                 },
                 0,
                 format_message(MSG_ENTRY_COUNT, 3) + read_report("a.flv") + read_report("c.flv") +
                     format_message(MSG_LIST_NORMAL),
                 format_message(MSG_LINE_UNREADABLE, 2), unchanged, ALL_THUMBNAILS},
        BadInput{"list of only LFs", [](const Collection&) { return std::string(1000, '\n'); }, 0,
                 format_message(MSG_ENTRY_COUNT, 1000) + format_message(MSG_LIST_NORMAL), "",
                 unchanged, ALL_THUMBNAILS},
        BadInput{"random binary bytes", [](const Collection&) { return random_bytes(1 << 16); }, 0,
                 std::nullopt, std::nullopt, unchanged, ALL_THUMBNAILS},
        BadInput{"stale tmp_line.txt full of numbers",
                 [](const Collection& c) {
                     std::string numbers;
                     for (int i = 0; i < 100000; ++i) {
                         numbers += std::to_string(i % 4) + "\n";
                     }
                     c.write_file("tmp_line.txt", numbers);
                     return std::nullopt;
                 },
                 0, standard_out(), "", tidied, KEPT_THUMBNAILS},
        BadInput{"tmp_list.txt is a directory",
                 [](const Collection& c) {
                     std::filesystem::create_directory(c.path("tmp_list.txt"));
                     return std::nullopt;
                 },
                 0, standard_out(), "", tidied, KEPT_THUMBNAILS},
        BadInput{"tmp_line.txt is a directory",
                 [](const Collection& c) {
                     std::filesystem::create_directory(c.path("tmp_line.txt"));
                     return std::nullopt;
                 },
                 0, standard_out(), "", tidied, KEPT_THUMBNAILS},
        BadInput{"tmp_lock.txt is a directory",
                 [](const Collection& c) {
                     std::filesystem::create_directory(c.path("tmp_lock.txt"));
                     return std::nullopt;
                 },
                 255, "",
                 format_message(MSG_LOCK_UNREADABLE) + format_message(MSG_LOCK_REMOVE_IF_GONE) +
                     not_a_file_line("tmp_lock.txt"),
                 unchanged, ALL_THUMBNAILS}),
    [](const testing::TestParamInfo<BadInput>& info) { return case_name(info.param.what); });

// A tmp_list.txt of an earlier version that links elsewhere is left alone,
// never written through.
TEST(BadInput, StaleLinkedTmpListLeavesItsTargetAlone) {
    Collection collection;
    collection.write_list(entry_line("a.flv") + entry_line("other.flv"));
    collection.add_video("other.flv");
    collection.write_file("outside", "keep me");
    std::filesystem::create_symlink(collection.path("outside"), collection.path("tmp_list.txt"));
    ASSERT_EQ(collection.run().status, 0);
    EXPECT_EQ(collection.read_file("outside"), "keep me");
    EXPECT_EQ(collection.list(), entry_line("other.flv"));
}

// Standard error without the lines strace adds to it.
std::string without_tracer_notes(const std::string& err) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < err.size()) {
        std::size_t end = std::min(err.find('\n', begin), err.size() - 1) + 1;
        if (err.compare(begin, 8, "strace: ") != 0) {
            kept.append(err, begin, end - begin);
        }
        begin = end;
    }
    return kept;
}

// The tool, stopped by strace at its first `first_call` on `stop_at` (or,
// with `before_last`, at the one before its last, which a clean run
// counts), while the list is replaced the way another program would
// replace it.
struct Replacement {
    const char* what;
    const char* stop_at;
    const char* first_call;
    // The thumbnails the run had taken out of pic and puts back.
    std::int32_t put_back = 0;
    bool before_last = false;
    // Rewritten in place instead, to the same size, its modification time
    // put back: only the change time tells.
    bool in_place = false;
};

class ListReplacedBetweenPasses : public testing::TestWithParam<Replacement> {
  protected:
    void SetUp() override {
        if (!tool_emulator().empty()) {
            GTEST_SKIP() << "strace would trace qemu-user, not the tool";
        }
        if (run_program(collection_.dir(), "strace", {"-o", "/dev/null", "true"}, {}).status != 0) {
            GTEST_SKIP() << "strace cannot trace here";
        }
        for (const char* name : {"a.flv", "b.flv", "c.flv"}) {
            collection_.add_thumbnail(name);
        }
        collection_.add_video("a.flv");
        collection_.add_video("c.flv");
        collection_.write_list(standard_list());
    }

    // The tool's process once strace reports it stopped by the signal; a
    // tracee also stands still at every call it makes, so the process state
    // alone does not tell.
    static std::optional<pid_t> stopped_tool(const std::filesystem::path& log) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
                return std::stoi(line);
            }
        }
        return std::nullopt;
    }

    // Which of its `first_call`s on `stop_at` the run is stopped at.
    int stopping_call() {
        if (!GetParam().before_last) {
            return 1;
        }
        Collection twin;
        std::filesystem::copy(collection_.dir(), twin.dir(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::filesystem::path log = twin.path("movie/strace.log");
        LaunchOptions options;
        options.wrapper = under_strace({"-f", "-o", log.string(), "-P", GetParam().stop_at, "-e",
                                        std::string("trace=") + GetParam().first_call});
        twin.run(options);
        std::ifstream in(log);
        int calls = 0;
        for (std::string line; std::getline(in, line);) {
            calls += line.find(GetParam().first_call) != std::string::npos;
        }
        return calls - 1;
    }

    Collection collection_;
};

TEST_P(ListReplacedBetweenPasses, EndsTheRunAndLeavesTheOtherListAlone) {
    const std::filesystem::path log = collection_.path("movie/strace.log");
    LaunchOptions options;
    options.wrapper = under_strace({"-f", "-o", log.string(), "-P", GetParam().stop_at, "-e",
                                    std::string("inject=") + GetParam().first_call +
                                        ":signal=STOP:when=" + std::to_string(stopping_call())});
    RunResult result;
    std::atomic<bool> finished{false};
    std::thread run([&] {
        result = collection_.run(options);
        finished = true;
    });
    std::optional<pid_t> tool;
    for (int attempt = 0; attempt < 1000 && !tool; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tool = stopped_tool(log);
    }
    const std::string other = GetParam().in_place
                                  ? entry_line("a.flv") + entry_line("x.flv") + entry_line("c.flv")
                                  : entry_line("x.flv") + entry_line("y.flv");
    if (tool && GetParam().in_place) {
        const std::filesystem::path list = collection_.path("qx_flv_list.dat");
        const std::filesystem::file_time_type modified = std::filesystem::last_write_time(list);
        collection_.write_list(other);
        std::filesystem::last_write_time(list, modified);
    } else if (tool) {
        collection_.write_file("other.dat", other);
        std::filesystem::rename(collection_.path("other.dat"), collection_.path("qx_flv_list.dat"));
    }
    if (tool) {
        // A SIGCONT that comes before strace has turned the stop into a
        // group stop is lost; it is repeated until the run ends.
        while (!finished) {
            kill(*tool, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    run.join();
    ASSERT_TRUE(tool) << "the tool never stopped";
    EXPECT_EQ(result.status, 255);
    const std::int32_t put_back = GetParam().put_back;
    EXPECT_EQ(without_tracer_notes(result.err),
              failure(MSG_LIST_CHANGED, MSG_SOME_ERROR) +
                  (put_back > 0 ? format_message(MSG_THUMBNAILS_PUT_BACK, put_back) : ""));
    EXPECT_EQ(collection_.list(), other);
    EXPECT_EQ(collection_.thumbnails(), ALL_THUMBNAILS);
    EXPECT_EQ(collection_.top_level(),
              (std::vector<std::string>{"movie", "pic", "qx_flv_list.dat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ListReplacedBetweenPasses,
    testing::Values(Replacement{"after the count", "movie", "openat", 0},
                    Replacement{"before the entry pass", "tmp_tidy.txt", "openat", 0},
                    Replacement{"before the replacement", "qx_flv_list.dat", "openat", 1, true},
                    Replacement{"in place before the replacement", "qx_flv_list.dat", "openat", 1,
                                true, true}),
    [](const testing::TestParamInfo<Replacement>& info) { return case_name(info.param.what); });

}  // namespace
