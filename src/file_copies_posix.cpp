// SPDX-License-Identifier: MIT
// New files made like the list on POSIX: mode, access control list,
// extended attributes and owner.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "file_copies.h"
#include "posix_calls.h"

namespace platform {

namespace {

constexpr const char* ACCESS_ACL = "system.posix_acl_access";

// What a call that fills a buffer of a given size gives (flistxattr,
// fgetxattr): asked for the size first, then again while the answer grows
// in between (ERANGE). An answer of no bytes is not asked for again.
template <typename Call>
std::optional<std::string> sized_answer(Call call) {
    for (;;) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        if (size == 0) {
            return std::string();
        }
        std::string answer(static_cast<std::size_t>(size), '\0');
        size = call(answer.data(), answer.size());
        if (size >= 0) {
            answer.resize(static_cast<std::size_t>(size));
            return answer;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
}

// The NUL-separated names of the extended attributes of `fd`.
std::optional<std::string> attribute_names(int fd) {
    return sized_answer(
        [fd](char* names, std::size_t size) { return flistxattr(fd, names, size); });
}

std::optional<std::string> attribute_value(int fd, const char* name) {
    return sized_answer(
        [fd, name](char* value, std::size_t size) { return fgetxattr(fd, name, value, size); });
}

// Gives `to` the attribute `name` of `from`, with the value `known` where
// it was read before.
bool copy_attribute(int from, int to, const char* name,
                    const std::optional<std::string>& known = std::nullopt) {
    const std::optional<std::string> value = known ? known : attribute_value(from, name);
    if (!value) {
        return false;
    }
    const std::string& bytes = *value;
    return fsetxattr(to, name, bytes.data(), bytes.size(), 0) == 0;
}

// A file system without access control lists, or a system without them.
bool no_acls_kept(std::uint32_t error) {
    return error == ENOTSUP || error == ENOSYS;
}

// The owner and mode of `file` as the platform saw them when it opened it
// (the list, which every new file is made like), else as they are now.
std::optional<FileAccess> access_at_open_or_now(const File& file) {
    if (file.access_at_open()) {
        return *file.access_at_open();
    }
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return std::nullopt;
    }
    return access_of(info);
}

// The permission bits a copy of a file of `mode` and the access control
// list `acl` is created with. Where the file has one, the group bits of its
// mode are the list's mask, which may give the owning group more than its
// own entry: they are cut to what both allow, so that a copy whose list
// cannot be kept gives no one more than before.
mode_t narrowest_mode(mode_t mode, const std::optional<std::string>& acl) {
    // The list as Linux stores it: a 4-byte version, then entries of a
    // 2-byte tag, 2-byte permissions and a 4-byte id, little-endian.
    constexpr std::uint16_t GROUP_OBJ = 0x04;
    constexpr std::size_t HEADER = 4;
    constexpr std::size_t ENTRY = 8;
    for (std::size_t at = HEADER; acl && at + ENTRY <= acl->size(); at += ENTRY) {
        const auto byte = [&](std::size_t offset) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>((*acl)[at + offset]));
        };
        if ((byte(0) | byte(1) << 8) == GROUP_OBJ) {
            const mode_t group = (byte(2) | byte(3) << 8) & 07;
            mode = (mode & ~mode_t{070}) | (mode & (group << 3));
        }
    }
    return mode;
}

// What a file made like `like` takes of it: the mode it is made with, and
// its access control list, read once for every step of the making. Nothing
// where its mode cannot be read, errno saying why.
std::optional<MadeLike> what_to_make_like(const File& like) {
    const std::optional<FileAccess> access = access_at_open_or_now(like);
    if (!access) {
        return std::nullopt;
    }
    MadeLike made;
    made.access_list = attribute_value(fd_of(like), ACCESS_ACL);
    if (!made.access_list) {
        made.access_list_error = errno_error();
    }
    made.mode = narrowest_mode(access->mode, made.access_list);
    return made;
}

// The mode `file` was asked to be made with like `like`: as its creation
// found it, else as `like` gives it now.
std::optional<mode_t> mode_made_with(const File& file, const File& like) {
    if (file.made_like()) {
        return file.made_like()->mode;
    }
    const std::optional<MadeLike> made = what_to_make_like(like);
    return made ? std::optional<mode_t>(made->mode) : std::nullopt;
}

// Removes the access control list a new file took from its folder's
// default one, which may give others what the old list never gave; done
// also where there is none or the file system keeps none (EPERM from one
// that keeps no modes either, as gvfs).
Status without_inherited_acl(int fd) {
    if (fremovexattr(fd, ACCESS_ACL) == 0 || errno == ENODATA || errno == ENOTSUP ||
        errno == ENOSYS || errno == EPERM) {
        return {};
    }
    return errno_error();
}

// Gives the new `file` the mode that a copy of `like` is created with. A
// file system that keeps no modes (gvfs) answers EOPNOTSUPP or EPERM. The
// file then carries what was read of `like` and the look at it after this
// last change, for the steps that give it the rest; where that look fails,
// they look themselves.
Status give_mode_like(File& file, const File& like) {
    std::optional<MadeLike> made = what_to_make_like(like);
    if (!made || (fchmod(fd_of(file), made->mode) != 0 && errno != EOPNOTSUPP && errno != ENOTSUP &&
                  errno != EPERM)) {
        return errno_error();
    }
    struct stat info;
    if (fstat(fd_of(file), &info) == 0) {
        made->made = access_of(info);
        file.note_made_like(identity_of(info), std::move(*made));
    }
    return {};
}

// The group `file` has once copy_owner gave it the list's `wanted` one
// where it could: the one it was made with where that is the one wanted,
// as copy_owner then changes nothing, else as it is now.
std::optional<std::uint32_t> group_once_owned(const File& file, std::uint32_t wanted) {
    if (file.made_like() && file.made_like()->made.group == wanted) {
        return wanted;
    }
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(info.st_gid);
}

}  // namespace

Result<File> create_fresh(const char* name, const File* like) {
    // A stale file, or a link planted under the name, is unlinked rather than
    // truncated through; O_EXCL then refuses whatever could not be removed.
    unlink(name);
    return create_new(name, like);
}

Result<File> create_new(const char* name, const File* like) {
    // The runner's alone until it has the mode it is to have: a descriptor
    // opened in between could read the list's contents.
    int fd = retry_on_interrupt(
        [&] { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
    Result<File> file = wrap(fd);
    if (!file) {
        return file;
    }
    Status given = without_inherited_acl(fd);
    if (given && like) {
        given = give_mode_like(*file, *like);
    }
    if (!given) {
        file = given.error();
        unlink(name);
    }
    return file;
}

Result<File> create_record_at(int directory, const char* name) {
    return wrap(retry_on_interrupt([&] {
        return openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    }));
}

Result<File> create_record(const char* name) {
    return create_record_at(AT_FDCWD, name);
}

std::optional<std::uint32_t> mode_asked(const File& file, const File& like) {
    std::optional<mode_t> asked = mode_made_with(file, like);
    const std::optional<FileAccess> old = access_at_open_or_now(like);
    const std::optional<std::uint32_t> group =
        old ? group_once_owned(file, old->group) : std::nullopt;
    if (!asked || !group || !old) {
        return std::nullopt;
    }
    // With the access control list kept, the group's bits are its mask
    // again; where the group could not be kept, copy_owner took them away.
    if (fgetxattr(fd_of(file), ACCESS_ACL, nullptr, 0) >= 0) {
        *asked = (*asked & ~mode_t{070}) | (old->mode & 070);
    }
    if (*group != old->group) {
        *asked &= 07707;
    }
    return *asked;
}

std::optional<std::uint32_t> mode_of(const File& file) {
    if (file.access_at_open()) {
        return file.access_at_open()->mode;
    }
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

ListRefusal replacement_refused(const File& file, const std::string& path) {
    // A list that cannot even be looked at is left to the steps that read
    // it, which say why.
    const std::optional<FileAccess> list = access_at_open_or_now(file);
    if (!list) {
        return ListRefusal::none;
    }
    // No write bit at all says the list is not to be changed, also to root,
    // whom faccessat lets write anything.
    if ((list->mode & 0222) == 0) {
        return ListRefusal::not_writable;
    }
    // EPERM answers for an immutable file.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM)) {
        return errno == EPERM ? ListRefusal::unchangeable : ListRefusal::not_writable;
    }
    int flags = 0;
    if (ioctl(fd_of(file), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        return ListRefusal::unchangeable;
    }
    // Only the owner of the file or of the folder, or root, may rename over
    // a file in a sticky folder.
    struct stat folder;
    const uid_t user = geteuid();
    if (user != 0 && stat(directory_of(path).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && list->owner != user && folder.st_uid != user) {
        return ListRefusal::sticky_folder;
    }
    return ListRefusal::none;
}

Status can_be_replaced(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0) {
        return errno == ENOENT ? Status{} : errno_error();
    }
    if (S_ISDIR(info.st_mode)) {
        return SystemError{EISDIR};
    }
    return {};
}

std::vector<NotKept> copy_extended_attributes(const File& file, const File& like) {
    // A file system that has no access control lists keeps no extended
    // attributes worth a listing, and some answer a listing badly: smbnetfs
    // stalls on it and then fails every call to the share for seconds. The
    // list's own, as the file's creation read it, is the one copied.
    const std::optional<MadeLike>& made = file.made_like();
    if (made ? !made->access_list && no_acls_kept(made->access_list_error.code)
             : fgetxattr(fd_of(like), ACCESS_ACL, nullptr, 0) < 0 && no_acls_kept(errno)) {
        return {};
    }
    std::optional<std::string> names = attribute_names(fd_of(like));
    if (!names) {
        return no_acls_kept(errno) ? std::vector<NotKept>{}
                                   : std::vector<NotKept>{{"xattr", errno_error()}};
    }
    // The access control list first: it decides the mode.
    std::vector<std::string> ordered;
    for (std::size_t at = 0; at < names->size();) {
        const std::size_t end = std::min(names->find('\0', at), names->size());
        std::string name = names->substr(at, end - at);
        at = end + 1;
        // The system labels every new file itself.
        if (!name.starts_with("security.")) {
            ordered.push_back(std::move(name));
        }
    }
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const std::string& name) { return name == ACCESS_ACL; });
    std::vector<NotKept> not_kept;
    const std::optional<std::string> acl = made ? made->access_list : std::nullopt;
    for (const std::string& name : ordered) {
        if (!copy_attribute(fd_of(like), fd_of(file), name.c_str(),
                            name == ACCESS_ACL ? acl : std::nullopt)) {
            not_kept.push_back({name, errno_error()});
        }
    }
    return not_kept;
}

OwnerKept copy_owner(const File& file, const File& like) {
    const std::optional<FileAccess> wanted = access_at_open_or_now(like);
    // Made with the owner and the group wanted, it has them still: giving
    // it attributes changes neither.
    const std::optional<MadeLike>& made = file.made_like();
    if (wanted && made && made->made.owner == wanted->owner && made->made.group == wanted->group) {
        return {};
    }
    struct stat now;
    if (!wanted || fstat(fd_of(file), &now) != 0) {
        return {false, false, false, errno_error()};
    }
    // One at a time: a member of the list's group keeps the group where the
    // owner cannot be kept.
    OwnerKept kept;
    if (wanted->owner != now.st_uid && fchown(fd_of(file), wanted->owner, -1) != 0) {
        kept.owner = false;
        kept.error = errno_error();
    }
    if (wanted->group == now.st_gid || fchown(fd_of(file), -1, wanted->group) == 0) {
        return kept;
    }
    kept.group = false;
    kept.error = errno_error();
    // The runner's own group would have what the list's group had. Where an
    // access control list is kept, the bits are its mask: every entry but
    // the owner's loses what it gave.
    if ((now.st_mode & 070) != 0 && fchmod(fd_of(file), now.st_mode & 07707) == 0) {
        kept.group_access_removed = true;
    }
    return kept;
}

Result<std::string> replaced_path(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) {
        return std::string(name);
    }
    std::unique_ptr<char, decltype(&std::free)> target(realpath(name, nullptr), &std::free);
    if (!target) {
        return errno_error();
    }
    return std::string(target.get());
}

}  // namespace platform
