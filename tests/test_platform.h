// SPDX-License-Identifier: MIT
// What the tests need from the operating system beyond the standard library:
// running the built tool and converting text the way the tool's users write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "system_error.h"

struct RunResult {
    std::string out;
    std::string err;
    // The exit status as the system's shell reports it: 0 to 255 on POSIX,
    // the whole code on Windows.
    int status = 0;
};

struct LaunchOptions {
    // Programs and arguments placed before the tool, such as a tracer.
    std::vector<std::string> wrapper;
    // A limit on the size of any file the run writes, in bytes.
    std::optional<long long> file_size_limit;
    // Standard output and standard error into one stream, in `out`.
    bool merge_output = false;
};

// Runs `program`; one given by its path, as the tools built here are, runs
// under the emulator of a cross build, one given by its name is the build
// machine's own.
RunResult run_program(const std::filesystem::path& directory, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const LaunchOptions& options);

// The emulator that runs the tools of a cross build (qemu-user), with its
// arguments; empty where they run as they are.
std::vector<std::string> tool_emulator();

// The CP932 bytes of a UTF-8 text.
std::string to_cp932(std::string_view utf8);
// The UTF-8 text of CP932 bytes as the platform decodes them: iconv on
// POSIX, MultiByteToWideChar on Windows; nothing when they are not CP932.
std::optional<std::string> from_cp932(std::string_view bytes);

// The path of a file whose name is the given bytes on this platform.
std::filesystem::path native_path(const std::filesystem::path& directory, std::string_view name);

// Where what the tool does differs between platforms, what the tests expect.
struct PlatformExpectations {
    // What the new list ends each kept line with.
    std::string_view new_line_end;
    // The status of a failed run, as run_program reports it.
    int failure_status;
    // Whether a name finds its file under another letter case.
    bool names_ignore_case;
    // Whether run_program can limit the size of the files a run writes.
    bool limits_file_size;
    // A valid file name made of characters that a shell or a wildcard acts on.
    std::string_view shell_special_name;
    // Whether /?, /n and /undo are options, as the platform's own tools
    // spell them, and any other argument beginning with / that is no folder
    // is refused.
    bool takes_slash_switches;
    // Whether a message shows an argument converted from UTF-8 to CP932,
    // '?' for what CP932 lacks, rather than as the bytes given.
    bool shows_arguments_in_cp932;
};
const PlatformExpectations& expected_on_this_platform();

// The code this platform's system gives for a condition, as the tool
// reports it in the line that says why a call failed.
enum class Condition {
    not_found,
    not_a_directory,
    access_denied,
    already_exists,
    file_too_large,
    no_space,
    io_error,
    not_permitted,
    // A folder on the way is not there, or is no folder.
    path_not_found,
    name_too_long,
    link_loop,
    // A share that lost the file's handle or its connection.
    stale,
    read_only_file_system,
    is_a_directory,
    broken_pipe,
    not_supported,
    // Another program holds the file (a share's busy answer, a sharing
    // violation on Windows).
    busy,
    // The name is on another volume, where no rename can take a file.
    other_volume,
    // A folder to be removed still holds something.
    not_empty,
    // A call the file system does not take as asked: a rename flag NFS and
    // FUSE 2 clients refuse.
    invalid_argument
};
platform::SystemError system_error(Condition condition);

// Makes a FIFO; false where the file system has none.
bool make_fifo(const std::filesystem::path& path);

// An open file that every write fails on.
platform::File unwritable_file();

// Gives a file the attributes a new list takes over from the old one, and
// tells whether a file has them.
void set_distinct_attributes(const std::filesystem::path& path);
bool has_distinct_attributes(const std::filesystem::path& path);

// Holds the lock file `path` as a run of the tool holds it, until the
// returned file is closed.
platform::File hold_run_lock(const std::filesystem::path& path);

// Holds `path` open as a player holds the list it plays from, until the
// returned file is closed: on Windows sharing reading alone, which keeps
// the file from being replaced or removed. Nothing on POSIX, where no open
// file keeps its name from being replaced.
std::optional<platform::File> hold_as_a_player(const std::filesystem::path& path);

// Makes a file read-only the platform's way: no write bit at all on POSIX,
// the read-only attribute on Windows.
void set_read_only(const std::filesystem::path& path);

// Dates the file 2300-01-01, past what 64-bit nanoseconds since 1970 hold.
void set_far_future_modification_time(const std::filesystem::path& path);

// The names in a directory, and the removal of a whole tree, ignoring what
// cannot be removed. On Windows through the system's own calls, since the C
// runtime under std::filesystem opens no directory whose path is longer than
// MAX_PATH.
std::vector<std::string> names_in(const std::filesystem::path& directory);
void remove_tree(const std::filesystem::path& directory) noexcept;

// The number by which the file system knows a file, the same across renames.
std::uint64_t file_number(const std::filesystem::path& path);

// The modification time of a file or a directory, in the finest unit the
// system keeps: nanoseconds on POSIX, 100 ns ticks on Windows.
std::int64_t modification_time(const std::filesystem::path& path);
