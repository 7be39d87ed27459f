// SPDX-License-Identifier: MIT
// Folders held open on POSIX: every name looked up relative to the
// folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

#include "file_system.h"
#include "posix_calls.h"

namespace platform {

const bool folders_share_by_mode = true;

namespace {

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};

// What a listed name names, as the listing tells it. A link may lead to a
// folder or to nothing, and some file systems give no type at all: those are
// left for a look at the entry itself, which runs on the workers, rather than
// looked at here one after another.
NameKind kind_of(const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return NameKind::directory;
        case DT_LNK:
            return NameKind::link;
        case DT_UNKNOWN:
            return NameKind::unknown;
        default:
            return NameKind::not_a_directory;
    }
}

}  // namespace

Result<Directory> DiskFileSystem::open_directory(const char* name) {
    int fd = retry_on_interrupt(
        [&] { return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        return errno_error();
    }
    File file(fd);
    if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        return errno_error();
    }
    return Directory(std::move(file), name);
}

Status DiskFileSystem::list_names(
    const Directory& directory,
    const std::function<void(std::string_view name, NameKind kind)>& each) {
    // A descriptor of its own, since the stream takes it over and closes it.
    int fd = fcntl(fd_of(directory.file()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return errno_error();
    }
    std::unique_ptr<DIR, CloseDirectory> stream(fdopendir(fd));
    if (!stream) {
        const SystemError error = errno_error();
        close(fd);
        return error;
    }
    rewinddir(stream.get());
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream.get());
        if (!entry) {
            return errno == 0 ? Status{} : errno_error();
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            each(name, kind_of(*entry));
        }
    }
}

std::string DiskFileSystem::file_system_type(const Directory& directory) {
    struct stat info;
    if (fstat(fd_of(directory.file()), &info) != 0) {
        return {};
    }
    const std::string device =
        std::to_string(major(info.st_dev)) + ':' + std::to_string(minor(info.st_dev));
    // A line: id, parent, major:minor, root, mount point, options, optional
    // fields, "-", type, source, options; a space in a path is written as
    // \040. Every mount of one device has its type.
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != device) {
            continue;
        }
        for (std::string field; fields >> field;) {
            if (field == "-") {
                std::string type;
                fields >> type;
                return type;
            }
        }
    }
    return {};
}

namespace {

// The magic numbers of linux/magic.h for the file systems the kernel keeps
// on a disk of this computer: ext2, ext3 and ext4 share one. Compared as
// 32 bits: a 32-bit system's f_type is an int, where btrfs's is negative.
constexpr std::uint32_t LOCAL_FILE_SYSTEMS[]{
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x4d44,      // vfat (msdos)
    0x2011BAB0,  // exfat
};

}  // namespace

bool DiskFileSystem::on_local_disk(const Directory& directory) {
    struct statfs info;
    if (fstatfs(fd_of(directory.file()), &info) != 0) {
        return false;
    }
    for (const std::uint32_t type : LOCAL_FILE_SYSTEMS) {
        if (static_cast<std::uint32_t>(info.f_type) == type) {
            return true;
        }
    }
    return false;
}

Result<Looked> DiskFileSystem::look_up_path(const Directory& directory, const std::string& path) {
    struct stat info;
    if (fstatat(fd_of(directory.file()), path.c_str(), &info, 0) == 0) {
        return S_ISDIR(info.st_mode) ? Looked::directory : Looked::file;
    }
    return errno_error();
}

Result<Looked> DiskFileSystem::probe_file(const Directory& directory, const std::string& reading) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the run.
    int fd = retry_on_interrupt([&] {
        return openat(fd_of(directory.file()), reading.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        return errno_error();
    }
    File file(fd);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return errno_error();
    }
    return S_ISDIR(info.st_mode) ? Looked::directory : Looked::file;
}

Result<Removal> DiskFileSystem::remove_file_in(const Directory& directory,
                                               const std::string& reading) {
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
            return errno_error();
    }
}

Result<Made> DiskFileSystem::make_directory_in(const Directory& parent, const std::string& name,
                                               bool) {
    // As any file made here: the umask, a default ACL and a setgid bit
    // decide, and share_like_parent adds the group's bits after.
    if (mkdirat(fd_of(parent.file()), name.c_str(), 0777) == 0) {
        return Made::made;
    }
    if (errno == EEXIST) {
        return Made::exists;
    }
    return errno_error();
}

Result<Directory> DiskFileSystem::open_directory_in(const Directory& parent,
                                                    const std::string& name) {
    int fd = retry_on_interrupt([&] {
        return openat(fd_of(parent.file()), name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) {
        return errno_error();
    }
    return Directory(File(fd), parent.path() + '/' + name);
}

namespace {

Result<Moved> move_failure(SystemError error) {
    switch (error.code) {
        case ENOENT:
            return Moved::not_there;
        case EEXIST:
        case ENOTEMPTY:
            return Moved::name_taken;
        default:
            return error;
    }
}

// A hard link takes a name only where nothing has it; without hard links
// (a share), the name is looked at first, and the collection's lock keeps
// other runs from taking it in between.
Result<Moved> move_without_flag(int from, const char* name, int to, const char* new_name) {
    if (linkat(from, name, to, new_name, 0) == 0) {
        if (unlinkat(from, name, 0) == 0) {
            return Moved::moved;
        }
        const SystemError error = errno_error();
        unlinkat(to, new_name, 0);
        return move_failure(error);
    }
    if (errno == EEXIST || errno == ENOENT) {
        return move_failure(errno_error());
    }
    struct stat info;
    if (fstatat(to, new_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return Moved::name_taken;
    }
    if (errno != ENOENT) {
        return errno_error();
    }
    if (renameat(from, name, to, new_name) == 0) {
        return Moved::moved;
    }
    return move_failure(errno_error());
}

}  // namespace

Result<Moved> DiskFileSystem::move_file(const Directory& from, const std::string& name,
                                        const Directory& to, const std::string& new_name,
                                        bool listed_as_file, Replacing replacing) {
    const int from_fd = fd_of(from.file());
    const int to_fd = fd_of(to.file());
    // A folder of that name is no thumbnail; it stays where it is.
    struct stat info;
    if (!listed_as_file && fstatat(from_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const SystemError error = errno_error();
        return is_not_there(error) ? Moved::not_there : move_failure(error);
    }
    if (!listed_as_file && S_ISDIR(info.st_mode)) {
        return Moved::not_there;
    }
    switch (replacing) {
        case Replacing::never:
            break;
        case Replacing::never_without_flag:
            return move_without_flag(from_fd, name.c_str(), to_fd, new_name.c_str());
        case Replacing::plain:
            if (renameat(from_fd, name.c_str(), to_fd, new_name.c_str()) == 0) {
                return Moved::moved;
            }
            return move_failure(errno_error());
    }
    if (renameat2(from_fd, name.c_str(), to_fd, new_name.c_str(), RENAME_NOREPLACE) == 0) {
        return Moved::moved;
    }
    return move_failure(errno_error());
}

namespace {

// The bits `folder` has, with the group bits of `parent` added, and none
// that `parent` lacks but the owner's own.
mode_t shared_mode(mode_t folder, mode_t parent) {
    const mode_t permissions = (folder | (parent & S_IRWXG)) & (parent | S_IRWXU) & 0777;
    return (folder & ~mode_t{0777}) | permissions;
}

}  // namespace

Result<Sharing> DiskFileSystem::share_like_parent(const Directory& parent,
                                                  const Directory& folder) {
    struct stat parent_info;
    struct stat info;
    const int fd = fd_of(folder.file());
    if (fstat(fd_of(parent.file()), &parent_info) != 0 || fstat(fd, &info) != 0) {
        return errno_error();
    }
    const mode_t wanted = shared_mode(info.st_mode & 07777, parent_info.st_mode);
    if (wanted == (info.st_mode & 07777)) {
        return Sharing::shared;
    }
    if (info.st_uid != geteuid()) {
        return Sharing::not_shared;
    }
    if (fchmod(fd, wanted) != 0) {
        return errno_error();
    }
    return Sharing::shared;
}

Status DiskFileSystem::remove_directory_in(const Directory& parent, const std::string& name) {
    if (unlinkat(fd_of(parent.file()), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return {};
    }
    return errno_error();
}

Status DiskFileSystem::sync_directory(const Directory& directory) {
    if (retry_on_interrupt([&] { return fsync(fd_of(directory.file())); }) == 0) {
        return {};
    }
    return errno_error();
}

Result<File> DiskFileSystem::create_record_in(const Directory& directory, const std::string& name) {
    return create_record_at(fd_of(directory.file()), name.c_str());
}

Result<Replaced> DiskFileSystem::replace_file_in(const Directory& directory,
                                                 const std::string& from, const std::string& to) {
    const int folder = fd_of(directory.file());
    if (renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
        return errno_error();
    }
    return Replaced{sync_directory(directory)};
}

Status DiskFileSystem::may_remove_in(const Directory& directory) {
    // A read-only mount answers EROFS even to root.
    if (faccessat(fd_of(directory.file()), ".", W_OK | X_OK, AT_EACCESS) == 0) {
        return {};
    }
    return errno_error();
}

bool DiskFileSystem::file_exists_in(const Directory& directory, const std::string& reading) {
    // Not followed: unlinkat removes a symbolic link itself, even a dangling one.
    struct stat info;
    return fstatat(fd_of(directory.file()), reading.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(info.st_mode);
}

}  // namespace platform
