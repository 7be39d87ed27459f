// SPDX-License-Identifier: MIT
// Files by name on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "files.h"
#include "posix_calls.h"

namespace platform {

const bool text_files_use_crlf = false;

namespace {

Status sync_directory_at(const std::string& path) {
    Result<File> directory = wrap(
        retry_on_interrupt([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!directory) {
        return directory.error();
    }
    return sync(*directory);
}

// A file has at least the name it was looked at by, whatever the system
// says.
std::uint32_t names_of(const struct stat& info) {
    return info.st_nlink > 0 ? static_cast<std::uint32_t>(info.st_nlink) : 1;
}

}  // namespace

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                        0,
                        static_cast<std::int64_t>(info.st_ctim.tv_sec),
                        static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

FileAccess access_of(const struct stat& info) {
    return {static_cast<std::uint32_t>(info.st_uid), static_cast<std::uint32_t>(info.st_gid),
            static_cast<std::uint32_t>(info.st_mode & 07777)};
}

void close_handle(std::intptr_t handle) {
    close(static_cast<int>(handle));
}

Result<File> open_for_reading(const char* name) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; only a
    // regular file is read, so that no FIFO or device can feed the passes
    // other bytes each time, or bytes without end.
    int fd = retry_on_interrupt(
        [&] { return open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
    Result<File> file = wrap(fd);
    if (!file) {
        return file;
    }
    // The look at the file's kind is also its identity, its access and its
    // names at open, handed on.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return SystemError{};
    }
    if (fcntl(fd, F_SETFL, 0) != 0) {
        return errno_error();
    }
    file->note_seen_at_open(identity_of(info), access_of(info), names_of(info));
    return file;
}

std::string path_beside(const std::string& path, std::string_view name) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(name)
                                      : path.substr(0, slash + 1) + std::string(name);
}

Result<std::size_t> read_some(const File& file, char* buffer, std::size_t size) {
    const ssize_t got = retry_on_interrupt([&] { return read(fd_of(file), buffer, size); });
    if (got < 0) {
        return errno_error();
    }
    return static_cast<std::size_t>(got);
}

Status write_all(const File& file, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = retry_on_interrupt([&] { return write(fd_of(file), data, size); });
        if (written <= 0) {
            return errno_error();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

Status sync(const File& file) {
    if (retry_on_interrupt([&] { return fsync(fd_of(file)); }) != 0) {
        return errno_error();
    }
    return {};
}

Status close_checked(File& file) {
    // A close interrupted on Linux has still released the descriptor, so it
    // is never repeated; EINTR then says nothing about the data.
    if (close(static_cast<int>(file.release())) != 0 && errno != EINTR) {
        return errno_error();
    }
    return {};
}

Result<FileIdentity> identity(const File& file) {
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return errno_error();
    }
    return identity_of(info);
}

std::uint32_t name_count(const File& file) {
    struct stat info;
    return fstat(fd_of(file), &info) == 0 ? names_of(info) : 1;
}

Result<Replaced> replace_file(const char* from, const char* to) {
    if (rename(from, to) != 0) {
        return errno_error();
    }
    // The rename is durable only once the directory that holds both names is.
    return Replaced{sync_directory_at(directory_of(to))};
}

namespace {

// FUSE releases a file in the background after its last close, so a share
// that removes no file held open (Samba through smbnetfs) can answer busy
// for a few milliseconds after it: pauses of 1, 2, 4 ... 128 ms, 255 ms in
// all, before the answer stands.
constexpr std::chrono::milliseconds LONGEST_BUSY_PAUSE{128};

}  // namespace

Status remove_file(const char* name) {
    for (std::chrono::milliseconds pause{1};; pause *= 2) {
        const Status removed = remove_now(name);
        if (removed || removed.error().code != EBUSY || pause > LONGEST_BUSY_PAUSE) {
            return removed;
        }
        std::this_thread::sleep_for(pause);
    }
}

bool name_taken(const char* name) {
    struct stat info;
    return lstat(name, &info) == 0 || errno != ENOENT;
}

Result<Linked> link_file(const char* existing, const char* name) {
    if (link(existing, name) == 0) {
        return Linked::linked;
    }
    switch (errno) {
        // No hard links here (FAT, many shares), too many of them, or
        // protected_hardlinks refusing a file the user does not own.
        case EPERM:
        case EOPNOTSUPP:
        case EMLINK:
        case ENOSYS:
        case EXDEV:
            return Linked::unsupported;
        default:
            return errno_error();
    }
}

Result<std::chrono::system_clock::time_point> modified_time(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0) {
        return errno_error();
    }
    const auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

Result<File> open_for_writing(const char* name) {
    Result<File> file = wrap(retry_on_interrupt(
        [&] { return open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (file && !is_regular_file(fd_of(*file))) {
        return SystemError{};
    }
    return file;
}

}  // namespace platform
