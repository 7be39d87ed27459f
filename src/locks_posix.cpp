// SPDX-License-Identifier: MIT
// The run's lock on POSIX: flock, O_TMPFILE and O_EXCL, and what /proc and
// /etc tell of the machine, its boot and a process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "locks.h"
#include "posix_calls.h"

namespace platform {

std::uint64_t process_number() {
    return static_cast<std::uint64_t>(getpid());
}

namespace {

// Whether the open `fd` is the file that `name` names now: a run that ends
// removes its lock file's name while it still holds the lock, and a run that
// locked the file just before that holds a file no name leads to.
bool still_named(int fd, const char* name) {
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && lstat(name, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

Result<Locking> lock_open_file(int fd, bool exclusive) {
    // flock, not fcntl: a POSIX lock goes with the first close of any
    // descriptor of the file in the process, a flock only with the last
    // descriptor of this open file.
    const int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (retry_on_interrupt([&] { return flock(fd, how); }) == 0) {
        return Locking::locked;
    }
    switch (errno) {
        case EWOULDBLOCK:
            return Locking::taken;
        // Some network shares keep no locks.
        case ENOLCK:
        case EOPNOTSUPP:
        case ENOSYS:
            return Locking::unsupported;
        default:
            return errno_error();
    }
}

// The first line that the ids are read from, without its line end.
std::string first_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

namespace {

// Locks the new lock file `file` and writes `contents` to it, synced.
Status lock_and_write(const File& file, std::string_view contents) {
    // The file is new: only a run that found it an instant ago, to read it,
    // can hold its lock, and not for long.
    if (retry_on_interrupt([&] { return flock(fd_of(file), LOCK_EX); }) != 0 && errno != ENOLCK &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno_error();
    }
    const Status written = write_all(file, contents.data(), contents.size());
    return written ? sync(file) : written;
}

// What making the lock file gave: the file, open and locked, or none where
// something had the name.
using MadeLock = Result<std::optional<File>>;

// The lock written whole in a file without a name, then given the name by a
// link, which never replaces anything: no run finds the lock cut short, not
// even one of a run killed while it wrote it. Nothing where the file system
// makes no such file (O_TMPFILE: FUSE, older kernels).
std::optional<MadeLock> link_written(const char* name, std::string_view contents) {
    Result<File> file = wrap(retry_on_interrupt(
        [&] { return open(directory_of(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); }));
    if (!file) {
        const SystemError error = file.error();
        return error.code == EACCES || error.code == EROFS ? std::optional(MadeLock(error))
                                                           : std::nullopt;
    }
    const Status written = lock_and_write(*file, contents);
    if (!written) {
        return MadeLock(written.error());
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_of(*file));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
        return MadeLock(std::optional(std::move(*file)));
    }
    const SystemError error = errno_error();
    switch (error.code) {
        case EEXIST:
            return MadeLock(std::nullopt);
        // No hard links here, or no /proc to name the file by (a root
        // with nothing but the program and glibc).
        case EPERM:
        case EOPNOTSUPP:
        case EMLINK:
        case ENOSYS:
        case ENOENT:
            return std::nullopt;
        default:
            return MadeLock(error);
    }
}

}  // namespace

Result<std::optional<File>> create_locked(const char* name, std::string_view contents) {
    if (std::optional<MadeLock> linked = link_written(name, contents)) {
        return std::move(*linked);
    }
    // Write only: gvfs opens no file for reading and writing at once.
    Result<File> file = wrap(retry_on_interrupt([&] {
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    }));
    if (!file) {
        return file.error().code == EEXIST ? MadeLock(std::nullopt) : MadeLock(file.error());
    }
    const Status written = lock_and_write(*file, contents);
    if (!written) {
        static_cast<void>(remove_locked(name, *file));
        return written.error();
    }
    return std::optional(std::move(*file));
}

Result<OpenedLock> open_locked(const char* name, bool exclusive) {
    for (;;) {
        Result<File> file = wrap(retry_on_interrupt(
            [&] { return open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
        if (!file) {
            return file.error();
        }
        const int fd = fd_of(*file);
        if (!is_regular_file(fd)) {
            return SystemError{};
        }
        const Result<Locking> locking = lock_open_file(fd, exclusive);
        if (!locking) {
            return locking.error();
        }
        if (*locking == Locking::taken) {
            return OpenedLock{Locking::taken, std::nullopt};
        }
        if (still_named(fd, name)) {
            return OpenedLock{*locking, std::move(*file)};
        }
        if (errno == ENOENT) {
            return errno_error();
        }
    }
}

Status remove_locked(const char* name, File& file) {
    const Status removed = remove_now(name);
    {
        // Closed before the name is tried again below.
        const File closed(file.release());
    }
    // A share that keeps Windows's rules (Samba) removes no file that is held
    // open: it is tried again once closed. No other run takes the lock over
    // meanwhile: what it records is a process that still runs.
    if (!removed && removed.error().code == EBUSY) {
        return remove_file(name);
    }
    return removed;
}

std::string machine_id() {
    const std::string id = first_line_of("/etc/machine-id");
    return id.empty() ? first_line_of("/var/lib/dbus/machine-id") : id;
}

std::string boot_id() {
    return first_line_of("/proc/sys/kernel/random/boot_id");
}

std::string host_name() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

ProcessSeen look_at_process(std::uint64_t number) {
    const auto pid = static_cast<pid_t>(number);
    // kill(0) or kill(-1) would reach many processes: no process has such
    // a number.
    if (pid <= 0 || static_cast<std::uint64_t>(pid) != number ||
        (kill(pid, 0) != 0 && errno == ESRCH)) {
        return {false, {}};
    }
    std::ifstream in("/proc/" + std::to_string(number) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // Field 22, the start time in clock ticks since the boot, counted from
    // the state (field 3), which follows the name in parentheses, the last
    // ')' of the line.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int field_number = 3; field_number <= 22; ++field_number) {
        if (!(fields >> field)) {
            return {};
        }
    }
    return {true, field};
}

}  // namespace platform
