// The least work a tidy of the collection in the working directory needs,
// one entry after another: the list read once in large blocks, one
// open+fstat+close per entry relative to the open movie directory, one
// unlink per missing thumbnail, the new list written once and renamed over
// the old. Prints nothing; it is what qxtidy is measured against.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "bench_files.h"

namespace {

constexpr std::size_t BLOCK = 256 * 1024;
constexpr std::size_t PREFIX = 15;
constexpr std::string_view CLOSE_TAG = "</title>";

bool video_exists(int movie, const std::string& name) {
    int fd = openat(movie, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    bool exists = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return exists;
}

class Tidy {
  public:
    Tidy()
        : movie_(open("movie", O_RDONLY | O_DIRECTORY)),
          pic_(open("pic", O_RDONLY | O_DIRECTORY)),
          out_(open("tmp_list.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (movie_ < 0 || pic_ < 0 || out_ < 0) {
            die("open");
        }
    }

    // Keeps or drops one line, LF included.
    void line(std::string_view line) {
        std::size_t tag = line.find(CLOSE_TAG);
        if (tag != std::string_view::npos && tag >= PREFIX) {
            name_.assign(line.substr(PREFIX, tag - PREFIX));
            if (!video_exists(movie_, name_)) {
                unlinkat(pic_, (name_ + ".jpg").c_str(), 0);
                return;
            }
        }
        kept_.append(line);
        if (kept_.size() >= BLOCK) {
            flush();
        }
    }

    void finish() {
        flush();
        if (close(out_) != 0 || rename("tmp_list.txt", "qx_flv_list.dat") != 0) {
            die("tmp_list.txt");
        }
    }

  private:
    void flush() {
        if (!kept_.empty() &&
            write(out_, kept_.data(), kept_.size()) != static_cast<ssize_t>(kept_.size())) {
            die("tmp_list.txt");
        }
        kept_.clear();
    }

    int movie_;
    int pic_;
    int out_;
    std::string name_;
    std::string kept_;
};

}  // namespace

int main() {
    int list = open("qx_flv_list.dat", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        die("qx_flv_list.dat");
    }
    Tidy tidy;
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
