// SPDX-License-Identifier: MIT
// The least work a tidy of the collection in the working directory needs
// when it looks for each video on its own, one entry after another: one
// open+fstat+close per entry relative to the open movie directory, the rest
// as every floor program does it (bench_files.h). Prints nothing; it is what
// qxtidy is measured against.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bench_files.h"

namespace {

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

}  // namespace

int main() {
    int movie = open("movie", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (movie < 0) {
        die("movie");
    }
    tidy_collection([movie](const std::string& name) { return video_exists(movie, name); });
}
