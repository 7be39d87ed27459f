// SPDX-License-Identifier: MIT
// POSIX side of the platform seam: plain file descriptors, *at() calls
// relative to open directories, and the CP932 table for the second reading of
// a name. The console is in console_posix.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <locale.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <type_traits>

#include "charset_conversion.h"
#include "console_posix.h"
#include "cp932.h"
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

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};

struct FreeLocale {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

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

// The directory that holds `path`, for syncing it.
std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr const char* ACCESS_ACL = "system.posix_acl_access";

// What a call that fills a buffer of a given size gives (flistxattr,
// fgetxattr): asked for the size first, then again while the answer grows
// in between (ERANGE).
template <typename Call>
std::optional<std::string> sized_answer(Call call) {
    for (;;) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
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

bool copy_attribute(int from, int to, const char* name) {
    const std::optional<std::string> value = attribute_value(from, name);
    if (!value) {
        return false;
    }
    const std::string& bytes = *value;
    return fsetxattr(to, name, bytes.data(), bytes.size(), 0) == 0;
}

// The permission bits a copy of `fd` is created with. Where the file has an
// access control list, the group bits of its mode are the list's mask,
// which may give the owning group more than its own entry: they are cut
// to what both allow, so that a copy whose list cannot be kept gives
// no one more than before.
std::optional<mode_t> narrowest_mode(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    mode_t mode = info.st_mode & 07777;
    std::optional<std::string> acl = attribute_value(fd, ACCESS_ACL);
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

// Removes the access control list a new file took from its folder's
// default one, which may give others what the old list never gave; true
// also where there is none or the file system keeps none (EPERM from one
// that keeps no modes either, as gvfs).
bool without_inherited_acl(int fd) {
    return fremovexattr(fd, ACCESS_ACL) == 0 || errno == ENODATA || errno == ENOTSUP ||
           errno == ENOSYS || errno == EPERM;
}

bool sync_directory_at(const std::string& path) {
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
    return create_new(name, like);
}

std::optional<File> create_new(const char* name, const File* like) {
    // The runner's alone until it has the mode it is to have: a descriptor
    // opened in between could read the list's contents.
    int fd = retry_on_interrupt(
        [&] { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
    std::optional<File> file = wrap(fd);
    if (file && !without_inherited_acl(fd)) {
        const int error = errno;
        file.reset();
        unlink(name);
        errno = error;
    }
    if (file && like) {
        std::optional<mode_t> mode = narrowest_mode(fd_of(*like));
        // A file system that keeps no modes (gvfs) answers EOPNOTSUPP or EPERM.
        if (!mode ||
            (fchmod(fd, *mode) != 0 && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EPERM)) {
            const int error = errno;
            file.reset();
            unlink(name);
            errno = error;
        }
    }
    return file;
}

std::optional<std::uint32_t> mode_asked(const File& file, const File& like) {
    std::optional<mode_t> asked = narrowest_mode(fd_of(like));
    struct stat made;
    struct stat old;
    if (!asked || fstat(fd_of(file), &made) != 0 || fstat(fd_of(like), &old) != 0) {
        return std::nullopt;
    }
    // With the access control list kept, the group's bits are its mask
    // again; where the group could not be kept, copy_owner took them away.
    if (fgetxattr(fd_of(file), ACCESS_ACL, nullptr, 0) >= 0) {
        *asked = (*asked & ~mode_t{070}) | (old.st_mode & 070);
    }
    if (made.st_gid != old.st_gid) {
        *asked &= 07707;
    }
    return *asked;
}

std::optional<std::uint32_t> mode_of(const File& file) {
    struct stat info;
    if (fstat(fd_of(file), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

std::uint64_t process_number() {
    return static_cast<std::uint64_t>(getpid());
}

ListRefusal replacement_refused(const File& file, const std::string& path) {
    // A list that cannot even be looked at is left to the steps that read
    // it, which say why.
    struct stat list;
    if (fstat(fd_of(file), &list) != 0) {
        return ListRefusal::none;
    }
    // No write bit at all says the list is not to be changed, also to root,
    // whom faccessat lets write anything.
    if ((list.st_mode & 0222) == 0) {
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
        (folder.st_mode & S_ISVTX) != 0 && list.st_uid != user && folder.st_uid != user) {
        return ListRefusal::sticky_folder;
    }
    return ListRefusal::none;
}

bool can_be_replaced(const char* name) {
    struct stat info;
    if (lstat(name, &info) != 0) {
        return errno == ENOENT;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

std::vector<NotKept> copy_extended_attributes(const File& file, const File& like) {
    // A file system that has no access control lists keeps no extended
    // attributes worth a listing, and some answer a listing badly: smbnetfs
    // stalls on it and then fails every call to the share for seconds.
    if (fgetxattr(fd_of(like), ACCESS_ACL, nullptr, 0) < 0 &&
        (errno == ENOTSUP || errno == ENOSYS)) {
        return {};
    }
    std::optional<std::string> names = attribute_names(fd_of(like));
    if (!names) {
        return errno == ENOTSUP || errno == ENOSYS
                   ? std::vector<NotKept>{}
                   : std::vector<NotKept>{{"xattr", {static_cast<std::uint32_t>(errno)}}};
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
    for (const std::string& name : ordered) {
        if (!copy_attribute(fd_of(like), fd_of(file), name.c_str())) {
            not_kept.push_back({name, {static_cast<std::uint32_t>(errno)}});
        }
    }
    return not_kept;
}

OwnerKept copy_owner(const File& file, const File& like) {
    struct stat wanted;
    struct stat now;
    if (fstat(fd_of(like), &wanted) != 0 || fstat(fd_of(file), &now) != 0) {
        return {false, false, false, last_error()};
    }
    // One at a time: a member of the list's group keeps the group where the
    // owner cannot be kept.
    OwnerKept kept;
    if (wanted.st_uid != now.st_uid && fchown(fd_of(file), wanted.st_uid, -1) != 0) {
        kept.owner = false;
        kept.error = last_error();
    }
    if (wanted.st_gid == now.st_gid || fchown(fd_of(file), -1, wanted.st_gid) == 0) {
        return kept;
    }
    kept.group = false;
    kept.error = last_error();
    // The runner's own group would have what the list's group had. Where an
    // access control list is kept, the bits are its mask: every entry but
    // the owner's loses what it gave.
    if ((now.st_mode & 070) != 0 && fchmod(fd_of(file), now.st_mode & 07707) == 0) {
        kept.group_access_removed = true;
    }
    return kept;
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

namespace {

// A text of the C library in the user's character set, in CP932. UTF-8 (and
// its subset ASCII) go by the table, so the static build, which has no iconv,
// still gives the user's language.
bool reads_as_utf8(const char* codeset) {
    return shows_utf8(codeset) || is_ascii(codeset);
}

std::optional<std::string> text_in_cp932(const std::string& text, const char* codeset) {
    if (reads_as_utf8(codeset)) {
        return cp932::from_utf8(text, '?');
    }
    if (shows_cp932(codeset)) {
        return text;
    }
    return CharsetConversion("CP932//TRANSLIT", codeset).convert(text);
}

}  // namespace

std::string error_text(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    const int code = static_cast<int>(error.code);
    // The user's language and character set, without changing the process's
    // own locale, which the worker threads may be reading.
    Locale user(newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{}));
    Locale plain(newlocale(LC_ALL_MASK, "C", locale_t{}));
    // The C library converts its message catalogs into the locale's
    // character set with iconv's modules, which a build without iconv must
    // not have it load: there only a UTF-8 locale's texts are read.
    const std::string codeset = user ? locale_codeset() : "";
    if (user && (has_iconv || reads_as_utf8(codeset.c_str()))) {
        const std::string text = strerror_l(code, user.get());
        if (std::optional<std::string> converted = text_in_cp932(text, codeset.c_str())) {
            return *converted;
        }
    }
    return plain ? strerror_l(code, plain.get()) : "error " + std::to_string(code);
}

const SystemError access_denied{EACCES};

bool is_not_there(SystemError error) {
    return error.code == ENOENT || error.code == ENOTDIR;
}

// No POSIX system refuses a look at a file that another program holds.
bool is_held_open(SystemError) {
    return false;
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
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                        0,
                        static_cast<std::int64_t>(info.st_ctim.tv_sec),
                        static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

bool has_other_names(const File& file) {
    struct stat info;
    return fstat(fd_of(file), &info) == 0 && info.st_nlink > 1;
}

ReplaceResult replace_file(const char* from, const char* to) {
    if (rename(from, to) != 0) {
        return ReplaceResult::not_replaced;
    }
    // The rename is durable only once the directory that holds both names is.
    return sync_directory_at(directory_of(to)) ? ReplaceResult::replaced
                                               : ReplaceResult::replaced_not_durable;
}

namespace {

bool remove_now(const char* name) {
    return unlink(name) == 0 || errno == ENOENT;
}

// FUSE releases a file in the background after its last close, so a share
// that removes no file held open (Samba through smbnetfs) can answer busy
// for a few milliseconds after it: pauses of 1, 2, 4 ... 128 ms, 255 ms in
// all, before the answer stands.
constexpr std::chrono::milliseconds LONGEST_BUSY_PAUSE{128};

}  // namespace

bool remove_file(const char* name) {
    for (std::chrono::milliseconds pause{1};; pause *= 2) {
        if (remove_now(name)) {
            return true;
        }
        const int error = errno;
        if (error != EBUSY || pause > LONGEST_BUSY_PAUSE) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        errno = error;
    }
}

bool name_taken(const char* name) {
    struct stat info;
    return lstat(name, &info) == 0 || errno != ENOENT;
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

LockResult lock_open_file(int fd, bool exclusive) {
    // flock, not fcntl: a POSIX lock goes with the first close of any
    // descriptor of the file in the process, a flock only with the last
    // descriptor of this open file.
    const int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (retry_on_interrupt([&] { return flock(fd, how); }) == 0) {
        return LockResult::locked;
    }
    switch (errno) {
        case EWOULDBLOCK:
            return LockResult::taken;
        // Some network shares keep no locks.
        case ENOLCK:
        case EOPNOTSUPP:
        case ENOSYS:
            return LockResult::unsupported;
        default:
            return LockResult::failed;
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
bool lock_and_write(const File& file, std::string_view contents) {
    // The file is new: only a run that found it an instant ago, to read it,
    // can hold its lock, and not for long.
    return (retry_on_interrupt([&] { return flock(fd_of(file), LOCK_EX); }) == 0 ||
            errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) &&
           write_all(file, contents.data(), contents.size()) && sync(file);
}

// The lock written whole in a file without a name, then given the name by a
// link, which never replaces anything: no run finds the lock cut short, not
// even one of a run killed while it wrote it. Nothing where the file system
// makes no such file (O_TMPFILE: FUSE, older kernels).
std::optional<Made> link_written(const char* name, std::string_view contents,
                                 std::optional<File>& file) {
    file = wrap(retry_on_interrupt(
        [&] { return open(directory_of(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); }));
    if (!file) {
        return errno == EACCES || errno == EROFS ? std::optional(Made::failed) : std::nullopt;
    }
    if (!lock_and_write(*file, contents)) {
        return Made::failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_of(*file));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
        return Made::made;
    }
    const int error = errno;
    file.reset();
    errno = error;
    switch (error) {
        case EEXIST:
            return Made::exists;
        // No hard links here, or no /proc to name the file by (a root
        // with nothing but the program and glibc).
        case EPERM:
        case EOPNOTSUPP:
        case EMLINK:
        case ENOSYS:
        case ENOENT:
            return std::nullopt;
        default:
            return Made::failed;
    }
}

}  // namespace

Made create_locked(const char* name, std::string_view contents, std::optional<File>& file) {
    if (const std::optional<Made> linked = link_written(name, contents, file)) {
        return *linked;
    }
    // Write only: gvfs opens no file for reading and writing at once.
    file = wrap(retry_on_interrupt([&] {
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    }));
    if (!file) {
        return errno == EEXIST ? Made::exists : Made::failed;
    }
    if (!lock_and_write(*file, contents)) {
        const int error = errno;
        remove_locked(name, *file);
        file.reset();
        errno = error;
        return Made::failed;
    }
    return Made::made;
}

LockResult open_locked(const char* name, bool exclusive, std::optional<File>& file) {
    for (;;) {
        file = wrap(retry_on_interrupt(
            [&] { return open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
        if (!file) {
            return LockResult::failed;
        }
        const int fd = fd_of(*file);
        if (!is_regular_file(fd)) {
            errno = 0;
            return LockResult::failed;
        }
        const LockResult result = lock_open_file(fd, exclusive);
        if (result == LockResult::taken || result == LockResult::failed) {
            return result;
        }
        if (still_named(fd, name)) {
            return result;
        }
        if (errno == ENOENT) {
            return LockResult::failed;
        }
    }
}

bool remove_locked(const char* name, File& file) {
    const bool removed = remove_now(name);
    const int error = errno;
    {
        // Closed before the name is tried again below.
        const File closed(file.release());
    }
    // A share that keeps Windows's rules (Samba) removes no file that is held
    // open: it is tried again once closed. No other run takes the lock over
    // meanwhile: what it records is a process that still runs.
    if (!removed && error == EBUSY) {
        return remove_file(name);
    }
    errno = error;
    return removed;
}

std::optional<File> open_for_writing(const char* name) {
    std::optional<File> file = wrap(retry_on_interrupt(
        [&] { return open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (file && !is_regular_file(fd_of(*file))) {
        errno = 0;
        return std::nullopt;
    }
    return file;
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

// --- The command line, the working directory and the console window.

// POSIX tools know no other spelling of the options.
const std::string_view native_switch_prefix;

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    if (argc < 1) {
        return {};  // Started without even a program name.
    }
    return {argv + 1, argv + argc};
}

bool change_directory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

bool is_folder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_file(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::optional<std::string> working_directory() {
    std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    if (!path) {
        return std::nullopt;
    }
    return std::string(path.get());
}

// An argument is text in the locale's character set, as it was typed; the
// console shows CP932 back in that character set. Bytes that are no text
// of it are shown as they are.
std::string argument_in_cp932(const std::string& argument) {
    const std::string codeset = locale_codeset();
    if (shows_cp932(codeset)) {
        return argument;
    }
    if (shows_utf8(codeset) || is_ascii(codeset)) {
        return is_utf8(argument) ? cp932::from_utf8(argument, '?') : argument;
    }
    return CharsetConversion("CP932//TRANSLIT", codeset.c_str())
        .convert(argument)
        .value_or(argument);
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

const bool names_are_bytes = true;
const std::string_view path_separators = "/";
const std::string_view path_syntax("/\0", 2);

std::string utf8_to_cp932(std::string_view utf8) {
    return cp932::from_utf8(utf8, '?');
}

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    return cp932::to_utf8(bytes);
}

std::vector<std::string> text_readings(std::string_view stored_name) {
    std::optional<std::string> utf8 = cp932_to_utf8(stored_name);
    if (!utf8) {
        return {};
    }
    return {std::move(*utf8)};
}

bool is_utf8(std::string_view bytes) {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(at, left, &code_point);
        if (length <= 0) {
            return false;
        }
        at += length;
        left -= length;
    }
    return true;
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

std::string file_system_type(const Directory& directory) {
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

Looked look_up_path(const Directory& directory, const std::string& path) {
    struct stat info;
    if (fstatat(fd_of(directory.file()), path.c_str(), &info, 0) == 0) {
        return S_ISDIR(info.st_mode) ? Looked::directory : Looked::file;
    }
    return Looked::failed;
}

Looked probe_file(const Directory& directory, const std::string& reading) {
    // O_NONBLOCK keeps a FIFO of that name from stalling the run.
    int fd = retry_on_interrupt([&] {
        return openat(fd_of(directory.file()), reading.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        return Looked::failed;
    }
    File file(fd);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return Looked::failed;
    }
    return S_ISDIR(info.st_mode) ? Looked::directory : Looked::file;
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

Made make_directory_in(const Directory& parent, const std::string& name, bool) {
    if (mkdirat(fd_of(parent.file()), name.c_str(), 0700) == 0) {
        return Made::made;
    }
    return errno == EEXIST ? Made::exists : Made::failed;
}

std::optional<Directory> open_directory_in(const Directory& parent, const std::string& name) {
    int fd = retry_on_interrupt([&] {
        return openat(fd_of(parent.file()), name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    });
    if (fd < 0) {
        return std::nullopt;
    }
    return Directory(File(fd));
}

namespace {

Moved move_failure(int error) {
    switch (error) {
        case ENOENT:
        case ENAMETOOLONG:
        case EILSEQ:
            return Moved::not_there;
        case EEXIST:
        case ENOTEMPTY:
            return Moved::name_taken;
        default:
            errno = error;
            return Moved::failed;
    }
}

// Where the file system cannot rename without replacing (a FUSE client
// without RENAME_NOREPLACE): a hard link takes a name only where nothing
// has it; without hard links (a share), the name is looked at first, and
// the collection's lock keeps other runs from taking it in between.
Moved move_without_noreplace(int from, const char* name, int to, const char* new_name) {
    if (linkat(from, name, to, new_name, 0) == 0) {
        if (unlinkat(from, name, 0) == 0) {
            return Moved::moved;
        }
        const int error = errno;
        unlinkat(to, new_name, 0);
        return move_failure(error);
    }
    if (errno == EEXIST || errno == ENOENT) {
        return move_failure(errno);
    }
    struct stat info;
    if (fstatat(to, new_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return Moved::name_taken;
    }
    if (errno != ENOENT) {
        return Moved::failed;
    }
    return renameat(from, name, to, new_name) == 0 ? Moved::moved : move_failure(errno);
}

}  // namespace

Moved move_file(const Directory& from, const std::string& name, const Directory& to,
                const std::string& new_name, bool listed_as_file) {
    const int from_fd = fd_of(from.file());
    const int to_fd = fd_of(to.file());
    // A folder of that name is no thumbnail; it stays where it is.
    struct stat info;
    if (!listed_as_file && fstatat(from_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return is_not_there({static_cast<std::uint32_t>(errno)}) ? Moved::not_there
                                                                 : move_failure(errno);
    }
    if (!listed_as_file && S_ISDIR(info.st_mode)) {
        return Moved::not_there;
    }
    if (renameat2(from_fd, name.c_str(), to_fd, new_name.c_str(), RENAME_NOREPLACE) == 0) {
        return Moved::moved;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return move_failure(errno);
    }
    return move_without_noreplace(from_fd, name.c_str(), to_fd, new_name.c_str());
}

bool cannot_be_moved_there(SystemError error) {
    return error.code == EXDEV || error.code == ENAMETOOLONG || error.code == EILSEQ;
}

bool remove_directory_in(const Directory& parent, const std::string& name) {
    return unlinkat(fd_of(parent.file()), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool sync_directory(const Directory& directory) {
    return retry_on_interrupt([&] { return fsync(fd_of(directory.file())); }) == 0;
}

bool may_remove_in(const Directory& directory) {
    // A read-only mount answers EROFS even to root.
    return faccessat(fd_of(directory.file()), ".", W_OK | X_OK, AT_EACCESS) == 0;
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
