// SPDX-License-Identifier: MIT
// POSIX side of the platform seam: plain file descriptors, *at() calls
// relative to open directories, and iconv for the second reading of a name.
// The console is in console_posix.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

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

// A conversion between two character sets with iconv. iconv keeps state, so
// each thread converts with its own.
class Conversion {
  public:
    Conversion(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Conversion() {
        if (cd_ != invalid()) {
            iconv_close(cd_);
        }
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    std::optional<std::string> convert(std::string_view input) {
        if (cd_ == invalid()) {
            return std::nullopt;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string output(input.size() * 4 + 4, '\0');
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

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};

struct FreeLocale {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

// What a failed look at a name says about it.
Probe probe_of_error(int error) {
    switch (error) {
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

// What a listed name names, as the listing tells it. A link may lead to a
// folder or to nothing, and some file systems give no type at all: those are
// left for a look at the entry itself, which runs on the workers, rather than
// looked at here one after another.
NameKind kind_of(const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return NameKind::directory;
        case DT_LNK:
        case DT_UNKNOWN:
            return NameKind::unknown;
        default:
            return NameKind::not_a_directory;
    }
}

// Whether a path would reach out of the directory it is looked up in.
bool leaves_directory(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return true;
    }
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The directory that holds `path`, for syncing it.
std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_directory(const std::string& path) {
    int fd =
        retry_on_interrupt([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return false;
    }
    File directory(fd);
    return retry_on_interrupt([&] { return fsync(fd); }) == 0;
}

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
    if (file && !is_regular_file(fd)) {
        errno = 0;
        return std::nullopt;
    }
    if (file && fcntl(fd, F_SETFL, 0) != 0) {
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

bool copy_owner(const File& file, const File& like) {
    struct stat wanted;
    struct stat now;
    if (fstat(fd_of(like), &wanted) != 0 || fstat(fd_of(file), &now) != 0) {
        return false;
    }
    if (wanted.st_uid == now.st_uid && wanted.st_gid == now.st_gid) {
        return true;
    }
    return fchown(fd_of(file), wanted.st_uid, wanted.st_gid) == 0;
}

std::optional<std::string> replaced_path(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) {
        return std::string(name);
    }
    std::unique_ptr<char, decltype(&std::free)> target(realpath(name, nullptr), &std::free);
    if (!target) {
        return std::nullopt;
    }
    return std::string(target.get());
}

std::string path_beside(const std::string& path, std::string_view name) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(name)
                                      : path.substr(0, slash + 1) + std::string(name);
}

SystemError last_error() {
    return {static_cast<std::uint32_t>(errno)};
}

std::string error_text(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    const int code = static_cast<int>(error.code);
    // The user's language and character set, without changing the process's
    // own locale, which the worker threads may be reading.
    Locale user(newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{}));
    Locale plain(newlocale(LC_ALL_MASK, "C", locale_t{}));
    if (user) {
        const std::string text = strerror_l(code, user.get());
        Conversion to_cp932("CP932//TRANSLIT", nl_langinfo_l(CODESET, user.get()));
        if (std::optional<std::string> converted = to_cp932.convert(text)) {
            return *converted;
        }
    }
    return plain ? strerror_l(code, plain.get()) : "error " + std::to_string(code);
}

bool is_not_there(SystemError error) {
    return error.code == ENOENT;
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
    return sync_directory(directory_of(to)) ? ReplaceResult::replaced
                                            : ReplaceResult::replaced_not_durable;
}

void remove_file(const char* name) {
    unlink(name);
}

LinkResult link_file(const char* existing, const char* name) {
    if (link(existing, name) == 0) {
        return LinkResult::linked;
    }
    switch (errno) {
        // No hard links here (FAT, many shares), too many of them, or
        // protected_hardlinks refusing a file the user does not own.
        case EPERM:
        case EOPNOTSUPP:
        case EMLINK:
        case ENOSYS:
        case EXDEV:
            return LinkResult::unsupported;
        default:
            return LinkResult::failed;
    }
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

std::string utf8_to_cp932(std::string_view utf8) {
    // Where the system has no CP932 at all, the text as it is says more than
    // nothing.
    thread_local Conversion converter("CP932//TRANSLIT", "UTF-8");
    return converter.convert(utf8).value_or(std::string(utf8));
}

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    thread_local Conversion converter("UTF-8", "CP932");
    return converter.convert(bytes);
}

std::vector<std::string> name_readings(std::string_view stored_name) {
    // A collection made on Windows and reached through a mount keeps CP932
    // names in the list while the files carry the same names in UTF-8.
    std::vector<std::string> readings{std::string(stored_name)};
    std::optional<std::string> utf8 = cp932_to_utf8(stored_name);
    if (utf8 && *utf8 != stored_name && is_plain_name(*utf8)) {
        readings.push_back(std::move(*utf8));
    }
    return readings;
}

std::vector<std::string> path_readings(std::string_view stored_name) {
    // A NUL would end the path early.
    if (stored_name.find('\0') != std::string_view::npos) {
        return {};
    }
    std::vector<std::string> readings{std::string(stored_name)};
    std::optional<std::string> utf8 = cp932_to_utf8(stored_name);
    if (utf8 && *utf8 != stored_name) {
        readings.push_back(std::move(*utf8));
    }
    return readings;
}

bool list_names(const Directory& directory,
                const std::function<void(std::string_view name, NameKind kind)>& each) {
    // A descriptor of its own, since the stream takes it over and closes it.
    int fd = fcntl(fd_of(directory.file()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    std::unique_ptr<DIR, CloseDirectory> stream(fdopendir(fd));
    if (!stream) {
        close(fd);
        return false;
    }
    rewinddir(stream.get());
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream.get());
        if (!entry) {
            return errno == 0;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            each(name, kind_of(*entry));
        }
    }
}

Probe look_up_path(const Directory& directory, const std::string& path) {
    if (leaves_directory(path)) {
        return Probe::missing;
    }
    struct stat info;
    if (fstatat(fd_of(directory.file()), path.c_str(), &info, 0) == 0) {
        return S_ISDIR(info.st_mode) ? Probe::missing : Probe::present;
    }
    return probe_of_error(errno);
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
    return probe_of_error(errno);
}

Removal remove_file_in(const Directory& directory, const std::string& reading) {
    if (unlinkat(fd_of(directory.file()), reading.c_str(), 0) == 0) {
        return Removal::removed;
    }
    // A directory of that name is no thumbnail, and is left alone; a name no
    // file can have here (too long, or not in the file system's encoding)
    // names nothing.
    switch (errno) {
        case ENOENT:
        case EISDIR:
        case ENAMETOOLONG:
        case EILSEQ:
            return Removal::not_there;
        default:
            return Removal::failed;
    }
}

bool file_exists_in(const Directory& directory, const std::string& reading) {
    // Not followed: unlinkat removes a symbolic link itself, even a dangling one.
    struct stat info;
    return fstatat(fd_of(directory.file()), reading.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(info.st_mode);
}

// --- Spelling keys.

namespace {

constexpr auto KEY_OPTIONS =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);

utf8proc_int32_t unify_code_point(utf8proc_int32_t code_point, void* unify) {
    return static_cast<utf8proc_int32_t>(
        (*static_cast<CodePointMap*>(unify))(static_cast<char32_t>(code_point)));
}

}  // namespace

std::optional<std::string> normalized_folded(std::string_view utf8, CodePointMap unify) {
    // What utf8proc_map does, in a buffer each thread keeps, so that a name
    // costs one decomposition and no allocation but its key's. The code
    // points are encoded over themselves, with room for a terminator.
    thread_local std::vector<utf8proc_int32_t> buffer(256);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
    for (;;) {
        const auto room = static_cast<utf8proc_ssize_t>(buffer.size());
        utf8proc_ssize_t length = utf8proc_decompose_custom(bytes, size, buffer.data(), room,
                                                            KEY_OPTIONS, unify_code_point, &unify);
        if (length < 0) {
            return std::nullopt;
        }
        if (length < room) {
            utf8proc_ssize_t encoded = utf8proc_reencode(buffer.data(), length, KEY_OPTIONS);
            if (encoded < 0) {
                return std::nullopt;
            }
            return std::string(reinterpret_cast<const char*>(buffer.data()),
                               static_cast<std::size_t>(encoded));
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
}

// --- End of spelling keys.

}  // namespace platform
