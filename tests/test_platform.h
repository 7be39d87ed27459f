// What the tests need from the operating system beyond the standard library:
// running the built tool and converting text the way the tool's users write it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    // The exit status as the shell reports it (0 to 255).
    int status = 0;
};

struct RunOptions {
    // Programs and arguments placed before the tool, such as a tracer.
    std::vector<std::string> wrapper;
    // A limit on the size of any file the run writes, in bytes.
    std::optional<long long> file_size_limit;
    // Standard output and standard error into one stream, in `out`.
    bool merge_output = false;
};

RunResult run_program(const std::filesystem::path& directory, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const RunOptions& options);

// The CP932 bytes of a UTF-8 text.
std::string to_cp932(std::string_view utf8);

// The path of a file whose name is the given bytes on this platform.
std::filesystem::path native_path(const std::filesystem::path& directory, std::string_view name);
