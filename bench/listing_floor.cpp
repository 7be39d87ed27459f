// SPDX-License-Identifier: MIT
// The least work a tidy of the collection in the working directory needs
// when it decides presence from one listing of movie: the names in movie
// read once into a hash set, then no system call per entry, only a lookup
// of the exact name; the rest as every floor program does it
// (bench_files.h). Prints nothing; it is what qxtidy is measured against
// once it lists movie instead of probing each video.
#include <dirent.h>

#include <cerrno>
#include <string>
#include <unordered_set>

#include "bench_files.h"

namespace {

std::unordered_set<std::string> names_in(const char* directory) {
    DIR* dir = opendir(directory);
    if (!dir) {
        die(directory);
    }
    std::unordered_set<std::string> names;
    for (;;) {
        // readdir reports an error only through errno.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            break;
        }
        names.emplace(entry->d_name);
    }
    if (errno != 0) {
        die(directory);
    }
    closedir(dir);
    return names;
}

}  // namespace

int main() {
    const std::unordered_set<std::string> videos = names_in("movie");
    tidy_collection([&videos](const std::string& name) { return videos.contains(name); });
}
