// POSIX side of the platform seam: plain file descriptors, *at() calls
// relative to open directories, and iconv for the second reading of a name.
// The console is in console_posix.cpp.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace platform {

const bool text_files_use_crlf = false;

namespace {

int fd_of(const File& file) {
    return static_cast<int>(file.handle());
}

template <typename Call>
auto retry_on_interrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

std::optional<File> wrap(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    return File(fd);
}

bool is_regular_file(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// iconv keeps state, so each thread converts with its own descriptor.
class Cp932ToUtf8 {
  public:
    Cp932ToUtf8() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932ToUtf8() {
        if (cd_ != invalid()) {
            iconv_close(cd_);
        }
    }
    Cp932ToUtf8(const Cp932ToUtf8&) = delete;
    Cp932ToUtf8& operator=(const Cp932ToUtf8&) = delete;

    std::optional<std::string> convert(std::string_view input) {
        if (cd_ == invalid()) {
            return std::nullopt;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string output(input.size() * 3 + 4, '\0');
        char* in = const_cast<char*>(input.data());
        std::size_t in_left = input.size();
        char* out = output.data();
        std::size_t out_left = output.size();
        if (iconv(cd_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
            iconv(cd_, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        output.resize(output.size() - out_left);
        return output;
    }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

File::~File() {
    if (handle_ != NO_HANDLE) {
        close(static_cast<int>(handle_));
    }
}

std::optional<File> open_for_reading(const char* name) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; only a
    // regular file is read, so that no FIFO or device can feed the passes
    // other bytes each time, or bytes without end.
    int fd = retry_on_interrupt(
        [&] { return open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    std::optional<File> file = wrap(fd);
    if (file && (!is_regular_file(fd) || fcntl(fd, F_SETFL, 0) != 0)) {
        return std::nullopt;
    }
    return file;
}

std::optional<File> create_fresh(const char* name, const File* like) {
    // A stale file, or a link planted under the name, is unlinked rather than
    // truncated through; O_EXCL then refuses whatever could not be removed.
    unlink(name);
    int fd = retry_on_interrupt(
        [&] { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); });
    std::optional<File> file = wrap(fd);
    if (file && like) {
        struct stat info;
        if (fstat(fd_of(*like), &info) != 0 || fchmod(fd, info.st_mode & 07777) != 0) {
            file.reset();
            unlink(name);
        }
    }
    return file;
}

std::ptrdiff_t read_some(const File& file, char* buffer, std::size_t size) {
    return retry_on_interrupt([&] { return read(fd_of(file), buffer, size); });
}

bool write_all(const File& file, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = retry_on_interrupt([&] { return write(fd_of(file), data, size); });
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool sync(const File& file) {
    return retry_on_interrupt([&] { return fsync(fd_of(file)); }) == 0;
}

bool close_checked(File& file) {
    // A close interrupted on Linux has still released the descriptor, so it
    // is never repeated; EINTR then says nothing about the data.
    int result = close(static_cast<int>(file.release()));
    return result == 0 || errno == EINTR;
}

std::optional<FileIdentity> identity(const File& file) {
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

ReplaceResult replace_file(const char* from, const char* to) {
    if (rename(from, to) != 0) {
        return ReplaceResult::not_replaced;
    }
    // The rename is durable only once the directory that holds both names is.
    int directory =
        retry_on_interrupt([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (directory < 0) {
        return ReplaceResult::replaced_not_durable;
    }
    File owner(directory);
    return sync(owner) ? ReplaceResult::replaced : ReplaceResult::replaced_not_durable;
}

void remove_file(const char* name) {
    unlink(name);
}

// --- The command line, the working directory and the console window.

// POSIX tools know no other spelling of --help.
const std::string_view native_help_switch;

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    if (argc < 1) {
        return {};  // Started without even a program name.
    }
    return {argv + 1, argv + argc};
}

bool change_directory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

std::string argument_in_cp932(const std::string& argument) {
    return argument;
}

bool file_exists_in(const Directory& directory, const std::string& reading) {
    // Not followed: unlinkat removes a symbolic link itself, even a dangling one.
    struct stat info;
    return fstatat(fd_of(directory.file()), reading.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(info.st_mode);
}

// A terminal's window does not close with the program run in it.
void hold_console_window(std::string_view) {}

// --- End of the command line.

std::optional<Directory> open_directory(const char* name) {
    int fd = retry_on_interrupt(
        [&] { return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        return std::nullopt;
    }
    File file(fd);
    if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        return std::nullopt;
    }
    return Directory(std::move(file));
}

bool is_plain_name(std::string_view stored_name) {
    return stored_name.find('/') == std::string_view::npos &&
           stored_name.find('\0') == std::string_view::npos;
}

std::vector<std::string> name_readings(std::string_view stored_name) {
    // A collection made on Windows and reached through a mount keeps CP932
    // names in the list while the files carry the same names in UTF-8.
    thread_local Cp932ToUtf8 converter;
    std::vector<std::string> readings{std::string(stored_name)};
    std::optional<std::string> utf8 = converter.convert(stored_name);
    if (utf8 && *utf8 != stored_name && is_plain_name(*utf8)) {
        readings.push_back(std::move(*utf8));
    }
    return readings;
}

Probe probe_file(const Directory& directory, const std::string& reading) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the run.
    int fd = retry_on_interrupt([&] {
        return openat(fd_of(directory.file()), reading.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd >= 0) {
        File file(fd);
        struct stat info;
        if (fstat(fd, &info) != 0) {
            return Probe::uncertain;
        }
        return S_ISDIR(info.st_mode) ? Probe::missing : Probe::present;
    }
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EACCES:
        case EPERM:
            return Probe::missing;
        default:
            // EIO, ESTALE, EMFILE and the like say nothing about the file.
            return Probe::uncertain;
    }
}

void remove_file_in(const Directory& directory, const std::string& reading) {
    unlinkat(fd_of(directory.file()), reading.c_str(), 0);
}

}  // namespace platform
