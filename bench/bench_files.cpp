// SPDX-License-Identifier: MIT
#include "bench_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string_view thumbnail_bytes() {
    static const std::string bytes(4096, '\xff');
    return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die(path);
    }
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            die(path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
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

namespace {

constexpr std::size_t BLOCK = std::size_t{256} * 1024;
constexpr std::size_t PREFIX = 15;
constexpr std::string_view CLOSE_TAG = "</title>";
// As many as qxtidy's lookahead has workers.
constexpr std::size_t REMOVING_THREADS = 16;

class Tidy {
  public:
    explicit Tidy(const std::function<bool(const std::string&)>& video_exists)
        : video_exists_(video_exists),
          pic_(open("pic", O_RDONLY | O_DIRECTORY)),
          out_(open("tmp_list.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (pic_ < 0 || out_ < 0) {
            die("open");
        }
    }

    // Keeps or drops one line, LF included.
    void line(std::string_view line) {
        std::size_t tag = line.find(CLOSE_TAG);
        if (tag != std::string_view::npos && tag >= PREFIX) {
            name_.assign(line.substr(PREFIX, tag - PREFIX));
            if (!video_exists_(name_)) {
                gone_.push_back(name_ + ".jpg");
                return;
            }
        }
        kept_.append(line);
        if (kept_.size() >= BLOCK) {
            flush();
        }
    }

    void finish() {
        remove_thumbnails();
        flush();
        if (close(out_) != 0 || rename("tmp_list.txt", "qx_flv_list.dat") != 0) {
            die("tmp_list.txt");
        }
    }

  private:
    void remove_thumbnails() {
        std::vector<std::thread> threads;
        for (std::size_t first = 0; first < REMOVING_THREADS; ++first) {
            threads.emplace_back([this, first] {
                for (std::size_t i = first; i < gone_.size(); i += REMOVING_THREADS) {
                    unlinkat(pic_, gone_[i].c_str(), 0);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    void flush() {
        if (!kept_.empty() &&
            write(out_, kept_.data(), kept_.size()) != static_cast<ssize_t>(kept_.size())) {
            die("tmp_list.txt");
        }
        kept_.clear();
    }

    const std::function<bool(const std::string&)>& video_exists_;
    int pic_;
    int out_;
    std::string name_;
    std::string kept_;
    std::vector<std::string> gone_;
};

}  // namespace

void tidy_collection(const std::function<bool(const std::string& name)>& video_exists) {
    int list = open("qx_flv_list.dat", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        die("qx_flv_list.dat");
    }
    Tidy tidy(video_exists);
    std::string pending;
    char block[BLOCK];
    for (ssize_t got; (got = read(list, block, sizeof block)) != 0;) {
        if (got < 0) {
            die("qx_flv_list.dat");
        }
        pending.append(block, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            tidy.line(std::string_view(pending).substr(start, end + 1 - start));
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        tidy.line(pending);
    }
    close(list);
    tidy.finish();
}
