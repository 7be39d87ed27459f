// SPDX-License-Identifier: MIT
// A passthrough file system that charges a fixed time, the round trip to a
// NAS, for what a NAS answers over the network:
// - every lookup, getattr and open waits once before it is answered (the
//   high-level interface looks a name up through getattr);
// - a listing waits once when it starts and once more after every 512
//   names handed out, as a NAS hands a directory's entries out in
//   batches: 1 + names / 512 round trips (integer division, "." and ".."
//   counted) for each listing; each name comes with its type, as SMB and
//   NFS listings give it;
// - reads, writes, creates, unlinks and renames add nothing of their own
//   (the lookup before an unlink or a rename is charged as a lookup).
// Nothing is cached by the kernel, so each of those calls reaches it.
// Lookups in one folder reach it in parallel, as a kernel NFS or SMB client
// sends them, or with `serial` one at a time (the kernel then holds the
// folder's lock for each, as for a file system without parallel lookups).
// A rename that must not replace anything is passed on, as an SMB client
// does, or with `refuses` answered EINVAL, as NFS clients and FUSE clients
// built on libfuse 2 (smbnetfs) answer RENAME_NOREPLACE.
// On unmounting it prints how many round trips it charged, so that two
// programs can be compared by their calls as well as by their time; with
// DELAYFS_LOG set in its environment, it prints each one as it goes.
//   delayfs BACKING_DIR MOUNT_POINT [DELAY_MICROSECONDS (500)] [parallel|serial]
//           [passes|refuses] [FUSE OPTIONS...]
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int backing = -1;
std::chrono::microseconds delay{500};
bool parallel_lookups = true;
bool refuses_no_replace = false;

// The path inside the backing directory, relative to it.
const char* relative(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int result(int value) {
    return value < 0 ? -errno : value;
}

// The names a NAS hands out per round trip of a listing.
constexpr std::size_t NAMES_PER_BATCH = 512;

std::atomic<std::uint64_t> round_trips{0};

// With DELAYFS_LOG set, each round trip is also written to standard error
// with what it was for, to see which calls a program could spare.
bool log_round_trips = false;

void round_trip(const char* what, const char* path) {
    if (log_round_trips) {
        std::fprintf(stderr, "round trip: %s %s\n", what, path);
    }
    ++round_trips;
    std::this_thread::sleep_for(delay);
}

void report_round_trips(void*) {
    std::fprintf(stderr, "delayfs: %llu round trips\n",
                 static_cast<unsigned long long>(round_trips.load()));
}

void* init(fuse_conn_info* connection, fuse_config* config) {
    if (parallel_lookups) {
        connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    } else {
        connection->want &= ~FUSE_CAP_PARALLEL_DIROPS;
    }
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

// The high-level interface looks a name up through getattr.
int getattr(const char* path, struct stat* info, fuse_file_info* file) {
    round_trip(file ? "fgetattr" : "getattr", path);
    if (file) {
        return result(fstat(static_cast<int>(file->fh), info));
    }
    return result(fstatat(backing, relative(path), info, AT_SYMLINK_NOFOLLOW));
}

int open_file(const char* path, fuse_file_info* file) {
    round_trip("open", path);
    int fd = openat(backing, relative(path), file->flags & ~O_NOFOLLOW);
    if (fd < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
    int fd = openat(backing, relative(path), file->flags, mode);
    if (fd < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int read_file(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(static_cast<int>(pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int write_file(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return result(static_cast<int>(pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int release(const char*, fuse_file_info* file) {
    return result(close(static_cast<int>(file->fh)));
}

int fsync_file(const char*, int data_only, fuse_file_info* file) {
    int fd = static_cast<int>(file->fh);
    return result(data_only ? fdatasync(fd) : fsync(fd));
}

int unlink_file(const char* path) {
    return result(unlinkat(backing, relative(path), 0));
}

int rename_file(const char* from, const char* to, unsigned int flags) {
    if ((flags & ~RENAME_NOREPLACE) || (refuses_no_replace && (flags & RENAME_NOREPLACE))) {
        return -EINVAL;
    }
    return result(renameat2(backing, relative(from), backing, relative(to), flags));
}

int change_mode(const char* path, mode_t mode, fuse_file_info* file) {
    return result(file ? fchmod(static_cast<int>(file->fh), mode)
                       : fchmodat(backing, relative(path), mode, 0));
}

int truncate_file(const char* path, off_t size, fuse_file_info* file) {
    if (file) {
        return result(ftruncate(static_cast<int>(file->fh), size));
    }
    int fd = openat(backing, relative(path), O_WRONLY);
    if (fd < 0) {
        return -errno;
    }
    int value = result(ftruncate(fd, size));
    close(fd);
    return value;
}

int change_times(const char* path, const timespec times[2], fuse_file_info* file) {
    return result(file ? futimens(static_cast<int>(file->fh), times)
                       : utimensat(backing, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int make_directory(const char* path, mode_t mode) {
    return result(mkdirat(backing, relative(path), mode));
}

int remove_directory(const char* path) {
    return result(unlinkat(backing, relative(path), AT_REMOVEDIR));
}

// Called once per listing: with offset 0 to fill, the library keeps every
// name and hands them to the kernel itself, batch by batch.
int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                   fuse_readdir_flags) {
    round_trip("list", path);
    int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        return -errno;
    }
    std::size_t handed_out = 0;
    while (dirent* entry = readdir(dir)) {
        // The type of each name comes with it, as a NAS's listing gives it
        // (SMB and NFS both do): a client needs no round trip to tell a file
        // from a folder.
        struct stat kind {};
        kind.st_ino = entry->d_ino;
        kind.st_mode = DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &kind, 0, static_cast<fuse_fill_dir_flags>(0))) {
            break;
        }
        if (++handed_out % NAMES_PER_BATCH == 0) {
            round_trip("list, next batch", path);
        }
    }
    closedir(dir);
    return 0;
}

int access_file(const char* path, int mode) {
    return result(faccessat(backing, relative(path), mode, AT_EACCESS));
}

int sync_directory(const char*, int, fuse_file_info*) {
    return 0;
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.init = init;
    ops.destroy = report_round_trips;
    ops.getattr = getattr;
    ops.open = open_file;
    ops.create = create;
    ops.read = read_file;
    ops.write = write_file;
    ops.release = release;
    ops.fsync = fsync_file;
    ops.unlink = unlink_file;
    ops.rename = rename_file;
    ops.chmod = change_mode;
    ops.truncate = truncate_file;
    ops.utimens = change_times;
    ops.mkdir = make_directory;
    ops.rmdir = remove_directory;
    ops.readdir = read_directory;
    ops.access = access_file;
    ops.fsyncdir = sync_directory;
    return ops;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: delayfs BACKING_DIR MOUNT_POINT [DELAY_US] [parallel|serial] "
                     "[passes|refuses] [FUSE OPTIONS...]\n");
        return 2;
    }
    log_round_trips = std::getenv("DELAYFS_LOG") != nullptr;
    backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    int next = 3;
    if (argc > next && argv[next][0] != '-') {
        delay = std::chrono::microseconds(std::atol(argv[next]));
        ++next;
    }
    if (argc > next && argv[next][0] != '-') {
        parallel_lookups = std::string(argv[next]) != "serial";
        ++next;
    }
    if (argc > next && argv[next][0] != '-') {
        refuses_no_replace = std::string(argv[next]) == "refuses";
        ++next;
    }
    // Foreground, so that the runner's script can stop it; many threads,
    // since a NAS answers many clients' requests at once.
    std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                            const_cast<char*>("max_threads=64,max_idle_threads=64")};
    args.insert(args.end(), argv + next, argv + argc);
    fuse_operations ops = operations();
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
