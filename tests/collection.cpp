// SPDX-License-Identifier: MIT
#include "collection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <stdexcept>

#include "messages.h"
#include "system_error.h"

namespace {

// Builds throwaway video collections on disk for tests, and holds the helpers that find the tool
// and put what it prints or leaves into comparable form. The constructor makes a randomly named
// root in the system's temporary directory with movie and pic below it, the members read and write
// by paths relative to dir_, run() hands dir_ and the tool's path to run_program(), and the
// destructor removes the whole root. tree_snapshot() turns a directory tree into a map, so that
// two states can be compared for equality.
std::filesystem::path fresh_directory() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("qxtidy-test-" + std::to_string(random()));
        // False means the name is already taken, so the next random number is tried; other
        // failures throw from here.
        if (std::filesystem::create_directory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("no temporary directory");
}

std::vector<std::string> sorted_names(const std::filesystem::path& directory) {
    std::vector<std::string> names = names_in(directory);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string entry_line(std::string_view name, std::string_view line_end) {
    return "<movie> <title>" + std::string(name) + "</title></movie>" + std::string(line_end);
}

Collection::Collection() : Collection(std::filesystem::path()) {}

// root_ is declared before dir_ and so is set first, which dir_ relies on. `nested` must be
// relative: "a/b" gives root_/a/b, while an absolute path would replace root_ in the join.
Collection::Collection(const std::filesystem::path& nested)
    : root_(fresh_directory()), dir_(nested.empty() ? root_ : root_ / nested) {
    // This makes dir_ and its parents too, so pic below needs just a single level.
    std::filesystem::create_directories(dir_ / "movie");
    std::filesystem::create_directory(dir_ / "pic");
}

Collection::~Collection() {
    std::error_code ignored;
    // A test may have taken permissions away from dir_; without them its entries could not be
    // removed. The error code keeps the destructor from throwing here.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    remove_tree(root_);
}

std::filesystem::path Collection::path(std::string_view relative) const {
    return native_path(dir_, relative);
}

void Collection::write_list(std::string_view bytes) const {
    write_file("qx_flv_list.dat", bytes);
}

std::string Collection::list() const {
    return read_file("qx_flv_list.dat");
}

void Collection::add_video(std::string_view name) const {
    write_file("movie/" + std::string(name), "video");
}

void Collection::add_thumbnail(std::string_view name) const {
    write_file("pic/" + std::string(name) + ".jpg", "thumbnail");
}

void Collection::write_file(std::string_view relative, std::string_view bytes) const {
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write does nothing, so one check
    // covers both.
    if (!out) {
        throw std::runtime_error("cannot write " + std::string(relative));
    }
}

std::string Collection::read_file(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + std::string(relative));
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Collection::exists(std::string_view relative) const {
    std::error_code ignored;
    // The link itself is looked at, so a dangling symbolic link exists. A status that cannot be
    // read for another reason also counts as existing.
    return std::filesystem::symlink_status(path(relative), ignored).type() !=
           std::filesystem::file_type::not_found;
}

std::vector<std::string> Collection::thumbnails() const {
    std::vector<std::string> names = sorted_names(dir_ / "pic");
    std::erase(names, HELD_FOLDER);
    return names;
}

std::vector<std::string> Collection::held() const {
    std::vector<std::string> names;
    const std::filesystem::path root = dir_ / "pic" / HELD_FOLDER;
    if (std::filesystem::is_directory(root)) {
        for (const std::string& tidy : names_in(root)) {
            // The last-tidy file beside the holds holds no thumbnail.
            if (!std::filesystem::is_directory(root / tidy)) {
                continue;
            }
            for (const std::string& name : names_in(root / tidy)) {
                // Names from all tidies go into one list, so a name held by two of them appears
                // twice.
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Collection::top_level() const {
    return sorted_names(dir_);
}

RunResult Collection::run(const LaunchOptions& options) const {
    return run_program(dir_, tool_path(), {}, options);
}

std::filesystem::path tool_path() {
    // The same tests run an installed copy of the tool when told where it is.
    const char* installed = std::getenv("QXTIDY_TOOL");
    // A variable that is set but empty counts as unset.
    return installed && *installed ? installed : QXTIDY_PATH;
}

std::filesystem::path sequential_tool_path() {
    return QXTIDY_SEQUENTIAL_PATH;
}

std::string reason_line(std::string_view file, Condition condition) {
    return std::string(file) + ": " + platform::error_text(system_error(condition)) + "\n";
}

std::string not_a_file_line(std::string_view file) {
    return format_message(MSG_NOT_A_REGULAR_FILE, file);
}

std::vector<std::string> under_strace(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace"});
    return arguments;
}

std::string case_name(std::string_view what) {
    std::string name(what);
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which bytes from 0x80
        // up can be as plain char. "directory after =" becomes "directory_after__".
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

namespace {

std::string entry_state(const std::filesystem::path& path) {
    const std::string modified = "modified at " + std::to_string(modification_time(path));
    // Links are not followed, so a symbolic link is reported as a special file, whatever it points
    // to.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    if (std::filesystem::is_directory(status)) {
        return "directory, " + modified;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "special file, " + modified;
    }
    std::ifstream in(path, std::ios::binary);
    // Braces keep this from being parsed as the declaration of a function.
    const std::string contents{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    return "file of " + std::to_string(std::filesystem::file_size(path)) + " bytes, " + modified +
           ": " + contents;
}

}  // namespace

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
    // The iterator below does not visit the root itself, so it is entered here as ".".
    std::map<std::string, std::string> snapshot{{".", entry_state(root)}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        snapshot[utf8_of(entry.path().lexically_relative(root))] = entry_state(entry.path());
    }
    return snapshot;
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.generic_u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string without_run_names(const std::string& text) {
    // Turns "tmp_list.host-123.2.txt" into "tmp_list.txt": $1 is the stem, and the count is
    // optional. Being static, the expression is compiled once.
    static const std::regex run_name(
        R"((tmp_(line|list|backup))\.[A-Za-z0-9_-]*-[0-9]+(\.[0-9]+)?\.txt)");
    return std::regex_replace(text, run_name, "$1.txt");
}

std::vector<std::string> without_run_names(std::vector<std::string> names) {
    for (std::string& name : names) {
        name = without_run_names(name);
    }
    // Sorted again because shortening the names can change their order.
    std::sort(names.begin(), names.end());
    return names;
}
