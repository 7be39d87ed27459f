// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "files.h"
#include "iconv_text.h"
#include "system_error.h"
#include "test_platform.h"

namespace {

// Drains both pipes together, so that a child filling one cannot stall.
void read_both(int out_fd, int err_fd, RunResult& result) {
    // Each slot pairs a read end with the string its bytes go to: 0 is output, 1 is error. This
    // function closes both descriptors itself, so the caller must not close them again.
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<char, 65536> buffer;
    // A slot is finished when its fd is -1. poll skips negative descriptors, so the loop goes on
    // with the other pipe alone and ends when both are closed.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // POLLHUP is reported without being asked for, so testing for any event, not POLLIN
            // alone, lets a pipe whose writers are gone reach the read that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
}

// Runs between fork and exec and never returns. Changing directory first means that a relative
// program path is resolved against `directory`, not against the test's own working directory.
[[noreturn]] void exec_child(const std::filesystem::path& directory, std::vector<std::string> argv,
                             const LaunchOptions& options, int out_fd, int err_fd) {
    if (chdir(directory.c_str()) != 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
        dup2(err_fd, STDERR_FILENO) < 0) {
        // _exit, unlike exit, neither runs the test process's exit handlers nor flushes its copied
        // stdio buffers a second time. 127 is also the shell's status for a command it cannot
        // find.
        _exit(127);
    }
    if (options.file_size_limit) {
        // By default SIGXFSZ kills a process that writes past the limit. An ignored signal stays
        // ignored across exec, so the program sees its write fail with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                     static_cast<rlim_t>(*options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The pointers refer into the strings of `argv`, which is this function's own copy and must
    // not change before execvp. The array has to end in a null pointer.
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
}

// The locale the suites run the tool in, which must be there: without it
// the tool would print UTF-8 rather than the bytes they compare.
void require_test_locale() {
    // This reads the test process's own environment, not what a wrapper such as env sets for the
    // child. With LC_ALL unset or empty there is nothing to check.
    const char* name = std::getenv("LC_ALL");
    if (name == nullptr || *name == '\0') {
        return;
    }
    locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        throw std::runtime_error(std::string("the locale ") + name +
                                 " is not generated (scripts/test.sh generates it)");
    }
    freelocale(locale);
}

}  // namespace

RunResult run_program(const std::filesystem::path& directory, const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, const LaunchOptions& options) {
    require_test_locale();
    // The order is wrapper, emulator, program, arguments, so a wrapper starts the emulator, which
    // in turn loads the program.
    std::vector<std::string> argv = options.wrapper;
    // "build/tool" has a parent path and gets the emulator; a bare "git" has none and is left for
    // execvp to look up in PATH.
    if (program.has_parent_path()) {
        const std::vector<std::string> emulator = tool_emulator();
        argv.insert(argv.end(), emulator.begin(), emulator.end());
    }
    argv.push_back(program.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = fork();
    if (child == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // When merging, both of the child's streams are the output pipe, so they keep their order
        // of writing and `err` stays empty.
        exec_child(directory, argv, options, out_pipe[1],
                   options.merge_output ? out_pipe[1] : err_pipe[1]);
    }
    // The parent's copies of the write ends must go before reading starts: while one is open the
    // pipe never reports its end, and read_both would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    read_both(out_pipe[0], err_pipe[0], result);
    int status = 0;
    // Waiting comes after reading, because a child blocked on a full pipe would never exit. A wait
    // interrupted by a signal is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> tool_emulator() {
    // CMake's list of the emulator and its arguments, separated by ';'.
    std::vector<std::string> command;
    std::string_view list = QXTIDY_EMULATOR;
    while (!list.empty()) {
        // Without a further ';' find returns npos, and min turns that into the rest of the list.
        // For "a;-L;/x" the ends are 1, 2 and 2, giving "a", "-L" and "/x"; the second min keeps
        // the last removal within the text.
        std::size_t end = std::min(list.find(';'), list.size());
        command.emplace_back(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return command;
}

std::string iconv_text(const char* to, const char* from, std::string_view bytes) {
    iconv_t cd = iconv_open(to, from);
    // Three bytes for each input byte cover the widest growth between CP932 and UTF-8: a
    // half-width katakana is one byte in CP932 and three in UTF-8.
    std::string output(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    // iconv advances `in` and `out` and lowers both counts as it goes. It returns -1 when it stops
    // at an invalid or incomplete sequence or runs out of room.
    std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        throw std::runtime_error(std::string("not convertible from ") + from + " to " + to + ": " +
                                 std::string(bytes));
    }
    // What is left in `out_left` was never written. One half-width katakana starts with 7 bytes,
    // leaves 4, and is cut to 3.
    output.resize(output.size() - out_left);
    return output;
}

std::string to_cp932(std::string_view utf8) {
    return iconv_text("CP932", "UTF-8", utf8);
}

// Turns the exception of iconv_text into an empty optional, so a caller can test whether bytes are
// CP932 at all.
std::optional<std::string> from_cp932(std::string_view bytes) {
    try {
        return iconv_text("UTF-8", "CP932", bytes);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// POSIX file names are plain bytes, so CP932 names go in unconverted. A name beginning with '/'
// would replace `directory` rather than extend it.
std::filesystem::path native_path(const std::filesystem::path& directory, std::string_view name) {
    return directory / std::string(name);
}

const PlatformExpectations& expected_on_this_platform() {
    static const PlatformExpectations expectations{.new_line_end = "\n",
                                                   .failure_status = 255,
                                                   .names_ignore_case = false,
                                                   .limits_file_size = true,
                                                   .shell_special_name = "a *&?;$(x).flv",
                                                   .takes_slash_switches = false,
                                                   .shows_arguments_in_cp932 = false};
    return expectations;
}

platform::SystemError system_error(Condition condition) {
    switch (condition) {
        case Condition::not_found:
            return {ENOENT};
        case Condition::not_a_directory:
            return {ENOTDIR};
        case Condition::access_denied:
            return {EACCES};
        case Condition::already_exists:
            return {EEXIST};
        case Condition::file_too_large:
            return {EFBIG};
        case Condition::no_space:
            return {ENOSPC};
        case Condition::io_error:
            return {EIO};
        case Condition::not_permitted:
            return {EPERM};
        // The same code as not_a_directory: a missing folder on the way gives ENOENT here, which
        // is not_found.
        case Condition::path_not_found:
            return {ENOTDIR};
        case Condition::name_too_long:
            return {ENAMETOOLONG};
        case Condition::link_loop:
            return {ELOOP};
        case Condition::stale:
            return {ESTALE};
        case Condition::read_only_file_system:
            return {EROFS};
        case Condition::is_a_directory:
            return {EISDIR};
        case Condition::broken_pipe:
            return {EPIPE};
        case Condition::not_supported:
            return {EOPNOTSUPP};
        case Condition::busy:
            return {EBUSY};
        case Condition::other_volume:
            return {EXDEV};
        case Condition::not_empty:
            return {ENOTEMPTY};
        case Condition::invalid_argument:
            return {EINVAL};
    }
    // Reached only by a value outside the enumerators. Having no default case lets the compiler
    // warn when a new condition is not handled.
    return {};
}

bool make_fifo(const std::filesystem::path& path) {
    return mkfifo(path.c_str(), 0644) == 0;
}

platform::File unwritable_file() {
    // Linux's /dev/full opens normally, but each write to it fails with ENOSPC.
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("no /dev/full");
    }
    return platform::File(fd);
}

void set_distinct_attributes(const std::filesystem::path& path) {
    // chmod ignores the umask, so the mode is exactly 0640, unlike the 0644 that new files
    // commonly get.
    if (chmod(path.c_str(), 0640) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

bool has_distinct_attributes(const std::filesystem::path& path) {
    struct stat info;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so one of those
    // set as well makes the answer false.
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0640;
}

platform::File hold_run_lock(const std::filesystem::path& path) {
    platform::File file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // flock belongs to the open file description, so the lock lasts as long as the returned file
    // stays open. LOCK_NB makes a lock held elsewhere an immediate failure instead of a hang.
    if (file.handle() < 0 || flock(static_cast<int>(file.handle()), LOCK_EX | LOCK_NB) != 0) {
        throw std::runtime_error("cannot hold the lock file");
    }
    return file;
}

std::optional<platform::File> hold_as_a_player(const std::filesystem::path&) {
    return std::nullopt;
}

void set_read_only(const std::filesystem::path& path) {
    // Only the write bits are cleared: 0644 becomes 0444, and 0755 becomes 0555.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

void set_far_future_modification_time(const std::filesystem::path& path) {
    // Seconds since 1970. In nanoseconds this is about 1.04e19, above the signed 64-bit maximum of
    // about 9.22e18.
    constexpr time_t YEAR_2300 = 10'413'792'000;
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{YEAR_2300, 0}, {YEAR_2300, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("utimensat failed");
    }
}

std::uint64_t file_number(const std::filesystem::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("stat failed");
    }
    // An inode number is unique only within one file system, so compare only files on the same
    // one.
    return info.st_ino;
}

std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    // The iterator leaves out "." and ".." and promises no order, so sort before comparing with a
    // fixed list.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

void remove_tree(const std::filesystem::path& directory) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::int64_t modification_time(const std::filesystem::path& path) {
    struct stat info;
    // lstat gives a symbolic link's own time, where file_number follows the link to its target.
    if (lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("lstat failed");
    }
    // Widening before multiplying keeps the product in 64 bits: 2 s and 5 ns give 2,000,000,005.
    // The result fits only for times up to the year 2262.
    return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}
