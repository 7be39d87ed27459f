// SPDX-License-Identifier: MIT
// A video collection in a fresh temporary directory, as the tool expects
// to find one: the list, movie and pic.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "test_platform.h"

// One list line for `name` (CP932 bytes) in the layout the list uses.
std::string entry_line(std::string_view name, std::string_view line_end = "\r\n");

class Collection {
  public:
    Collection();
    // The collection in `nested`, folders made below the fresh temporary
    // directory, all of which go away with the collection.
    explicit Collection(const std::filesystem::path& nested);
    ~Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path path(std::string_view relative) const;

    void write_list(std::string_view bytes) const;
    std::string list() const;
    // Adds movie/<name> and, with a thumbnail, pic/<name>.jpg.
    void add_video(std::string_view name) const;
    void add_thumbnail(std::string_view name) const;
    void write_file(std::string_view relative, std::string_view bytes) const;
    std::string read_file(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // The names in pic, sorted, less the folder that holds the last tidy's
    // thumbnails.
    std::vector<std::string> thumbnails() const;
    // The names the last tidies hold, sorted.
    std::vector<std::string> held() const;
    // The names in the collection's directory itself, sorted.
    std::vector<std::string> top_level() const;

    RunResult run(const LaunchOptions& options = {}) const;

  private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
};

inline constexpr const char* HELD_FOLDER = ".qxtidy-removed";

// The line after a failure's messages that says why: the file and the
// system's words for `condition`.
std::string reason_line(std::string_view file, Condition condition);
// The same line for a file the tool refused because it is no regular file.
std::string not_a_file_line(std::string_view file);

// `text` with every name a run gave a scratch file of its own
// ("tmp_list.<host>-<pid>.txt", with a count before ".txt" where it has one)
// written as the scratch file's stem and ".txt": what a run says or leaves
// compared with what is expected of any run.
std::string without_run_names(const std::string& text);
std::vector<std::string> without_run_names(std::vector<std::string> names);

// A wrapper that runs the tool under strace with `arguments`. LeakSanitizer
// cannot work in a traced process, so it is turned off for such a run.
std::vector<std::string> under_strace(std::vector<std::string> arguments);

namespace table_cases {
// Shows a case of a table by what it describes, in test listings and in
// failures, rather than as its raw bytes. A test file brings it in with
// `using table_cases::PrintTo;` next to its case types.
template <typename Case>
requires requires(const Case& test_case, std::ostream& os) {
    os << test_case.what;
}
void PrintTo(const Case& test_case, std::ostream* os) {
    *os << test_case.what;
}
}  // namespace table_cases

// A test name made of the letters and digits of `what`.
std::string case_name(std::string_view what);

// The tool under test: the built one, or an installed copy named by the
// environment variable QXTIDY_TOOL.
std::filesystem::path tool_path();
// The path of the same tool built to check one entry after another.
std::filesystem::path sequential_tool_path();

// Everything a run could change in a directory tree: for the directory
// itself and every entry below it, by its path from there, its kind, size,
// contents and modification time.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// The text of a path in UTF-8, as the tests pass one on a command line.
std::string utf8_of(const std::filesystem::path& path);
