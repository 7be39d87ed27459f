// SPDX-License-Identifier: MIT
// Runs the tool, which probes ahead on worker threads, and the same tool
// built to check one entry after another on identical collections, and
// compares everything either run shows or leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "collection.h"
#include "messages.h"
#include "test_platform.h"

namespace {

const char* const JAPANESE_NAMES[] = {"夏祭り", "花火大会", "申し込み", "表示テスト", "ソ連"};

// Entry `index` of a large collection: names of both scripts, every second
// Japanese video stored under its CP932 bytes and the others in UTF-8.
void add_numbered_entry(const Collection& collection, std::string& list, int index) {
    const std::string number = std::to_string(index);
    const std::string utf8 =
        index % 3 == 0 ? "clip" + number + ".flv" : JAPANESE_NAMES[index % 5] + number + ".flv";
    const std::string stored = to_cp932(utf8);
    list += entry_line(stored);
    const std::string on_disk = index % 2 == 0 ? utf8 : stored;
    collection.add_thumbnail(on_disk);
    // Two of every five videos are gone.
    if (index % 5 >= 2) {
        collection.add_video(on_disk);
    }
}

// Lines the pass passes over, some with a notice on standard error.
std::string line_without_a_name(int index) {
    switch (index % 3) {
        case 0:
            return "\r\n";
        case 1:
            return "a line without a title tag " + std::to_string(index) + "\r\n";
        default:
            return entry_line("dir/clip" + std::to_string(index) + ".flv");
    }
}

void many_missing_entries(const Collection& collection) {
    std::string list;
    for (int index = 0; index < 3000; ++index) {
        add_numbered_entry(collection, list, index);
        if (index % 97 == 0) {
            list += line_without_a_name(index / 97);
        }
    }
    collection.write_list(list + entry_line("last.flv", ""));
}

// After every entry a run of 150 to 350 lines without a name, most of them
// empty and passed over silently: the calling thread passes whole windows
// of them while the workers may not have run at all.
void long_runs_of_nameless_lines(const Collection& collection) {
    std::string list;
    for (int index = 0; index < 3000; ++index) {
        add_numbered_entry(collection, list, index);
        for (int line = 0; line < 150 + index % 201; ++line) {
            list += line % 50 == 49 ? line_without_a_name(line / 50) : "\r\n";
        }
    }
    collection.write_list(list);
}

// A thumbnail removed early in the list is the video of a later entry.
void pic_is_movie(const Collection& collection) {
    std::filesystem::remove(collection.dir() / "pic");
    std::filesystem::create_directory_symlink("movie", collection.dir() / "pic");
    std::string list;
    for (int index = 0; index < 300; ++index) {
        // Appended rather than "v" + ...: GCC 12 warns falsely on that at -O2.
        std::string name = "v";
        name += std::to_string(index);
        list += entry_line(name) + entry_line(name + ".jpg");
        collection.add_video(name + ".jpg");
        collection.add_video(name + ".jpg.jpg");
    }
    collection.write_list(list);
}

// The run ends at a line whose tag begins inside the prefix, after the
// thumbnails of the entries before it have gone.
void ends_at_a_name_too_long(const Collection& collection) {
    std::string list;
    for (int index = 0; index < 600; ++index) {
        add_numbered_entry(collection, list, index);
    }
    list += "<movie></title></movie>\r\n";
    for (int index = 600; index < 700; ++index) {
        add_numbered_entry(collection, list, index);
    }
    collection.write_list(list);
}

using table_cases::PrintTo;

struct LookaheadCase {
    const char* what;
    std::function<void(const Collection&)> build;
};

// What a run shows and leaves behind.
struct Outcome {
    RunResult result;
    std::string changes;
    std::string list;
    std::vector<std::string> thumbnails;
    std::vector<std::string> top_level;
};

// A sanitizer's runtime makes system calls of its own, which differ from
// run to run; the order of the tool's own calls is compared without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

bool strace_works() {
    // Under qemu-user strace would trace the emulator's calls, not the tool's.
    static const bool works = !SANITIZED && tool_emulator().empty() &&
                              run_program(std::filesystem::temp_directory_path(), "strace",
                                          {"-o", "/dev/null", "true"}, {})
                                      .status == 0;
    return works;
}

// The calls that print or change a file, traced one file per thread (so
// that no call is split between two lines) under `trace`.<id>. Those of the
// calling thread in the order made; the removals of thumbnails, which the
// thread that finds a video gone makes at once, as a sorted list. strace
// aligns the results by column, so runs of spaces are folded into one.
std::string changes_made(const std::filesystem::path& trace) {
    std::string changes;
    std::vector<std::string> removals;
    for (const auto& file : std::filesystem::directory_iterator(trace.parent_path())) {
        if (!file.path().filename().string().starts_with(trace.filename().string() + ".")) {
            continue;
        }
        std::ifstream in(file.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            std::string call;
            for (char c : line) {
                if (c != ' ' || call.empty() || call.back() != ' ') {
                    call += c;
                }
            }
            // The records and the lock name the run's process, and so do the
            // scratch names: they differ between runs.
            if (call.find("qxtidy record") != std::string::npos ||
                call.find("qxtidy last tidy") != std::string::npos ||
                call.find("qxtidy lock") != std::string::npos) {
                continue;
            }
            call = without_run_names(call);
            // Workers move and remove the thumbnails in any order.
            if (call.starts_with("unlinkat(") || call.starts_with("renameat2(")) {
                removals.push_back(call + '\n');
            } else {
                changes += call + '\n';
            }
        }
        std::filesystem::remove(file.path());
    }
    std::sort(removals.begin(), removals.end());
    for (const std::string& removal : removals) {
        changes += removal;
    }
    return changes;
}

Outcome run_in_fresh_collection(const LookaheadCase& test_case, const std::filesystem::path& tool) {
    Collection collection;
    test_case.build(collection);
    LaunchOptions options;
    options.merge_output = true;
    const std::filesystem::path trace = collection.dir().string() + ".trace";
    if (strace_works()) {
        options.wrapper = {"strace",
                           "-ff",
                           "-qq",
                           "-o",
                           trace.string(),
                           "-e",
                           "trace=write,unlink,unlinkat,rename,renameat,renameat2"};
    }
    Outcome outcome{run_program(collection.dir(), tool, {}, options), "", collection.list(),
                    collection.thumbnails(), collection.top_level()};
    if (strace_works()) {
        outcome.changes = changes_made(trace);
    }
    return outcome;
}

class Lookahead : public testing::TestWithParam<LookaheadCase> {};

TEST_P(Lookahead, MatchesTheOneAtATimeRunByteForByte) {
    Outcome sequential = run_in_fresh_collection(GetParam(), sequential_tool_path());
    Outcome ahead = run_in_fresh_collection(GetParam(), tool_path());
    // Not vacuous: the runs did remove entries or end on the fault.
    EXPECT_NE(sequential.result.out.find(format_message(MSG_DELETE_THUMBNAIL)), std::string::npos);
    EXPECT_EQ(ahead.result.status, sequential.result.status);
    EXPECT_EQ(ahead.result.out, sequential.result.out);
    EXPECT_EQ(ahead.changes, sequential.changes);
    EXPECT_EQ(ahead.list, sequential.list);
    EXPECT_EQ(ahead.thumbnails, sequential.thumbnails);
    EXPECT_EQ(ahead.top_level, sequential.top_level);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Lookahead,
    testing::Values(LookaheadCase{"many missing entries", many_missing_entries},
                    LookaheadCase{"long runs of nameless lines", long_runs_of_nameless_lines},
                    LookaheadCase{"pic is movie", pic_is_movie},
                    LookaheadCase{"ends at a name too long", ends_at_a_name_too_long}),
    [](const testing::TestParamInfo<LookaheadCase>& info) { return case_name(info.param.what); });

}  // namespace
