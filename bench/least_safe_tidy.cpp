// SPDX-License-Identifier: MIT
// The least work of a tidy of the collection in the working directory that a
// kill at any point leaves recoverable, and that can be taken back until the
// next one; what qxtidy is measured against. In order:
//   1. a lock made with O_EXCL, holding the pid;
//   2. the list read; movie listed once; presence decided from the listing
//      (the exact names, in a hash set);
//   3. the new list written to a scratch name made with O_EXCL and synced
//      before the first move (its presence means "not committed");
//   4. the previous hold set aside with one rename, a fresh holding folder
//      made, the gone thumbnails moved into it on THREADS threads, the hold
//      and pic synced;
//   5. the old list linked as the backup's scratch (where the file system
//      has no hard links, copied and synced) and renamed over the backup;
//   6. the scratch renamed over the list, the folder synced;
//   7. the previous hold's thumbnails deleted on THREADS threads, the lock
//      removed.
// It prints nothing and checks nothing another program may have changed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_files.h"

namespace {

constexpr const char* LIST = "qx_flv_list.dat";
constexpr const char* BACKUP = "qx_flv_list.dat.bak";
constexpr const char* LOCK = "tmp_lock.txt";

void sync_folder(int fd, const char* what) {
    if (fsync(fd) != 0) {
        die(what);
    }
}

int create_new(const std::string& name) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        die(name);
    }
    return fd;
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            die(what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void sync_and_close(int fd, const std::string& what) {
    if (fsync(fd) != 0 || close(fd) != 0) {
        die(what);
    }
}

void take_lock() {
    const int fd = create_new(LOCK);
    write_all(fd, std::to_string(getpid()) + "\n", LOCK);
    if (close(fd) != 0) {
        die(LOCK);
    }
}

std::unordered_set<std::string> videos_in(const char* directory) {
    std::vector<std::string> names = names_in(open_folder_in(AT_FDCWD, directory), false);
    return {std::make_move_iterator(names.begin()), std::make_move_iterator(names.end())};
}

// The new list in a scratch file of its own, synced; the thumbnail names
// of the gone videos.
std::vector<std::string> write_new_list(const std::string& scratch) {
    const std::unordered_set<std::string> videos = videos_in("movie");
    const int list = open(LIST, O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        die(LIST);
    }
    const int out = create_new(scratch);
    std::vector<std::string> gone;
    std::string kept;
    for_each_line(list, [&](std::string_view line) {
        const std::optional<std::string_view> name = video_name(line);
        if (name && !videos.contains(std::string(*name))) {
            gone.push_back(std::string(*name) + ".jpg");
            return;
        }
        kept.append(line);
        if (kept.size() >= std::size_t{256} * 1024) {
            write_all(out, kept, scratch);
            kept.clear();
        }
    });
    write_all(out, kept, scratch);
    close(list);
    sync_and_close(out, scratch);
    return gone;
}

// The old list as the backup's scratch: a hard link, or where the file
// system has none, a synced copy.
void keep_old_list(const std::string& scratch) {
    if (link(LIST, scratch.c_str()) == 0) {
        return;
    }
    const int out = create_new(scratch);
    write_all(out, read_file(LIST), scratch);
    sync_and_close(out, scratch);
}

void rename_or_die(const std::string& from, const char* to) {
    if (rename(from.c_str(), to) != 0) {
        die(from);
    }
}

}  // namespace

int main() {
    const std::string run = std::to_string(getpid());
    const std::string new_list = "tmp_list." + run + ".txt";
    const std::string backup_scratch = "tmp_backup." + run + ".txt";
    const std::string held_name = "least-" + run;
    take_lock();
    const std::vector<std::string> gone = write_new_list(new_list);

    const int pic = open_folder_in(AT_FDCWD, "pic");
    const int holding = make_folder_in(pic, HOLDING_FOLDER);
    std::vector<std::string> set_aside;
    for (const std::string& previous : names_in(dup(holding), true)) {
        set_aside.push_back("aside-" + run + "-" + std::to_string(set_aside.size()));
        if (renameat(holding, previous.c_str(), holding, set_aside.back().c_str()) != 0) {
            die(previous);
        }
    }
    const int held = make_folder_in(holding, held_name.c_str());
    on_threads(gone.size(),
               [&](std::size_t i) { renameat(pic, gone[i].c_str(), held, gone[i].c_str()); });
    sync_folder(held, "the hold");
    sync_folder(pic, "pic");

    keep_old_list(backup_scratch);
    rename_or_die(backup_scratch, BACKUP);
    rename_or_die(new_list, LIST);
    const int here = open_folder_in(AT_FDCWD, ".");
    sync_folder(here, "the collection");

    for (const std::string& previous : set_aside) {
        delete_held(holding, previous);
    }
    if (unlink(LOCK) != 0) {
        die(LOCK);
    }
}
