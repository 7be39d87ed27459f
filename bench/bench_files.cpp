// SPDX-License-Identifier: MIT
#include "bench_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Backs the benchmark programs with small file helpers and one whole tidy pass. In that pass,
// tidy_collection feeds the list through for_each_line into a Tidy, which buffers the lines to
// keep and remembers the thumbnails of missing videos. Its finish() then moves those thumbnails,
// swaps in the new list and deletes earlier holds. Paths are relative to the working directory.
// Failures that matter to the pass end in die(), which reports errno and so must be called before
// anything else can change it.
void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The string is built once and lives until the program exits, so the returned view stays valid.
std::string_view thumbnail_bytes() {
    static const std::string bytes(4096, '\xff');
    return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die(path);
    }
    // write may take only part of the bytes, so the loop drops what was written and goes on with
    // the rest.
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            die(path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (close(fd) != 0) {
        die(path);
    }
}

std::string read_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        die(path);
    }
    std::string bytes;
    char block[1 << 16];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0) {
            die(path);
        }
        if (got == 0) {
            break;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

std::string last_tidy_holding_earlier(std::size_t thumbnails) {
    return "qxtidy last tidy 1\nheld " + std::string(EARLIER_HOLD) + "\nthumbnails " +
           std::to_string(thumbnails) + "\nundo none\nmissing 0\nback 0\nend\n";
}

void on_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> threads;
    for (std::size_t first = 0; first < THREADS; ++first) {
        threads.emplace_back([&work, count, first] {
            // Each thread strides through its own indexes, so no counter is shared: with count 40,
            // thread 3 takes 3, 19 and 35. Threads whose first index is not below count do
            // nothing.
            for (std::size_t i = first; i < count; i += THREADS) {
                work(i);
            }
        });
    }
    // The threads hold a reference to `work`, and callers rely on all of it being done on return.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

int open_folder_in(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        die(name);
    }
    return fd;
}

int make_folder_in(int parent, const char* name) {
    // A folder that already exists is reused; if the name belongs to a plain file, the open below
    // fails instead.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        die(name);
    }
    return open_folder_in(parent, name);
}

std::vector<std::string> names_in(int fd, bool folders) {
    // The stream takes over fd and closedir closes it, so a caller that still needs its descriptor
    // passes a dup.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        die("fdopendir");
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && (entry->d_type == DT_DIR) == folders) {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    return names;
}

void delete_held(int holding, const std::string& name) {
    const int folder = open_folder_in(holding, name.c_str());
    // The names are collected before the first unlink, so the listing never runs while entries
    // vanish.
    const std::vector<std::string> held = names_in(dup(folder), false);
    on_threads(held.size(), [&](std::size_t i) { unlinkat(folder, held[i].c_str(), 0); });
    close(folder);
    // Succeeds only once the folder is empty; a leftover file keeps it in place.
    unlinkat(holding, name.c_str(), AT_REMOVEDIR);
}

namespace {

constexpr std::size_t BLOCK = std::size_t{256} * 1024;
constexpr std::size_t PREFIX = 15;
constexpr std::string_view CLOSE_TAG = "</title>";

// Deletes the earlier tidies' held thumbnails, and their folders.
void delete_earlier_held(int holding, const std::string& keep) {
    for (const std::string& name : names_in(dup(holding), true)) {
        if (name != keep) {
            delete_held(holding, name);
        }
    }
}

// Members are initialized in declaration order, which matters here: holding_ needs pic_, and held_
// needs both holding_ and held_name_. The callback is kept by reference and must outlive the
// object.
class Tidy {
  public:
    explicit Tidy(const std::function<bool(const std::string&)>& video_exists)
        : video_exists_(video_exists),
          pic_(open_folder_in(AT_FDCWD, "pic")),
          holding_(make_folder_in(pic_, HOLDING_FOLDER)),
          held_name_("floor-" + std::to_string(getpid())),
          held_(make_folder_in(holding_, held_name_.c_str())),
          out_(open("tmp_list.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (out_ < 0) {
            die("tmp_list.txt");
        }
    }

    // Keeps or drops one line, LF included.
    void line(std::string_view line) {
        if (const std::optional<std::string_view> name = video_name(line)) {
            name_.assign(*name);
            if (!video_exists_(name_)) {
                // Returning before the append is what drops the line from the new list.
                gone_.push_back(name_ + ".jpg");
                return;
            }
        }
        kept_.append(line);
        if (kept_.size() >= BLOCK) {
            flush();
        }
    }

    // Must run once, after the last line. The old list stays in place until the rename replaces it
    // in one step, and earlier holds go only after that. A failed thumbnail move is ignored, so a
    // video without a thumbnail stops nothing.
    void finish() {
        on_threads(gone_.size(), [this](std::size_t i) {
            renameat(pic_, gone_[i].c_str(), held_, gone_[i].c_str());
        });
        flush();
        if (close(out_) != 0 || rename("tmp_list.txt", "qx_flv_list.dat") != 0) {
            die("tmp_list.txt");
        }
        delete_earlier_held(holding_, held_name_);
    }

  private:
    void flush() {
        if (!kept_.empty() &&
            write(out_, kept_.data(), kept_.size()) != static_cast<ssize_t>(kept_.size())) {
            die("tmp_list.txt");
        }
        kept_.clear();
    }

    const std::function<bool(const std::string&)>& video_exists_;
    int pic_;
    int holding_;
    std::string held_name_;
    int held_;
    int out_;
    std::string name_;
    std::string kept_;
    std::vector<std::string> gone_;
};

}  // namespace

std::optional<std::string_view> video_name(std::string_view line) {
    const std::size_t tag = line.find(CLOSE_TAG);
    // Also keeps the subtraction below from wrapping. A tag at offset 20 gives the five bytes 15
    // to 19; one at exactly 15 gives an empty name, not nullopt.
    if (tag == std::string_view::npos || tag < PREFIX) {
        return std::nullopt;
    }
    return line.substr(PREFIX, tag - PREFIX);
}

// `pending` carries an unfinished line over to the next read: blocks "ab\ncd" and "e\n" give
// "ab\n", then "cde\n". The views point into it, so a callback must copy what it keeps.
void for_each_line(int fd, const std::function<void(std::string_view line)>& line) {
    std::string pending;
    std::vector<char> block(BLOCK);
    for (ssize_t got; (got = read(fd, block.data(), block.size())) != 0;) {
        if (got < 0) {
            die("read");
        }
        pending.append(block.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            line(std::string_view(pending).substr(start, end + 1 - start));
        }
        pending.erase(0, start);
    }
    // A last line without LF is still passed on.
    if (!pending.empty()) {
        line(pending);
    }
}

void tidy_collection(const std::function<bool(const std::string& name)>& video_exists) {
    int list = open("qx_flv_list.dat", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        die("qx_flv_list.dat");
    }
    Tidy tidy(video_exists);
    for_each_line(list, [&tidy](std::string_view line) { tidy.line(line); });
    close(list);
    tidy.finish();
}
