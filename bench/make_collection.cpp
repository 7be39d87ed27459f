// SPDX-License-Identifier: MIT
// Makes a collection for the benchmarks: DIR/qx_flv_list.dat with N CR LF
// entries named like real ones (CP932, some with 0x5C as a second byte),
// DIR/movie with the videos that are present, DIR/pic with a thumbnail for
// every entry, and pic/.qxtidy-removed/earlier with a copy of each missing
// one, as a previous tidy holds them, named by the last-tidy file there as
// the last tidy's, so that every timed run deletes one tidy's hold (run_pairs
// puts this one back before each run). Keeps what a reset needs beside
// it: DIR.list (the list) and DIR.missing (the thumbnail names of the
// missing entries, one a line). With `ascii`, every name is clip_N.flv: a
// share whose client converts names to another character set (smbnetfs,
// UTF-8) holds them with the list's bytes, which the floors look up as
// they are.
//   make_collection DIR ENTRIES MISSING_PERCENT [ascii]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"

namespace {

// CP932 bytes of 動画, 夏祭り, 花火大会, 表示, ソフト, 申込.
const char* const WORDS[] = {
    "\x93\xae\x89\xe6", "\x89\xc4\x8d\xd5\x82\xe8", "\x89\xd4\x89\xce\x91\xe5\x89\xef",
    "\x95\x5c\x8e\xa6", "\x83\x5c\x83\x74\x83\x67", "\x90\x5c\x8d\x9e"};

std::string name_of(long index, bool ascii) {
    const std::string number = std::to_string(index);
    if (ascii || index % 4 == 0) {
        return "clip_" + number + ".flv";
    }
    return std::string(WORDS[index % 6]) + "_" + number + ".flv";
}

}  // namespace

int main(int argc, char** argv) {
    const bool ascii = argc == 5 && std::string(argv[4]) == "ascii";
    if (argc != 4 && !ascii) {
        std::fprintf(stderr, "usage: make_collection DIR ENTRIES MISSING_PERCENT [ascii]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long entries = std::atol(argv[2]);
    const long missing_percent = std::atol(argv[3]);
    const std::string earlier = dir + "/pic/" + HOLDING_FOLDER + "/" + EARLIER_HOLD + "/";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir((dir + "/movie").c_str(), 0755) != 0 ||
        mkdir((dir + "/pic").c_str(), 0755) != 0 ||
        mkdir((dir + "/pic/" + HOLDING_FOLDER).c_str(), 0700) != 0 ||
        mkdir(earlier.c_str(), 0700) != 0) {
        std::perror(dir.c_str());
        return 1;
    }
    std::string list;
    std::string missing;
    for (long index = 0; index < entries; ++index) {
        const std::string name = name_of(index, ascii);
        list += "<movie> <title>" + name + "</title></movie>\r\n";
        write_file(dir + "/pic/" + name + ".jpg", thumbnail_bytes());
        // Spread evenly, so every part of the list has its share.
        if (index * missing_percent / 100 != (index + 1) * missing_percent / 100) {
            missing += name + ".jpg\n";
            write_file(earlier + name + ".jpg", thumbnail_bytes());
        } else {
            write_file(dir + "/movie/" + name, "video");
        }
    }
    write_file(dir + "/pic/" + HOLDING_FOLDER + "/" + LAST_TIDY_FILE,
               last_tidy_holding_earlier(
                   static_cast<std::size_t>(std::count(missing.begin(), missing.end(), '\n'))));
    write_file(dir + "/qx_flv_list.dat", list);
    write_file(dir + ".list", list);
    write_file(dir + ".missing", missing);
    return 0;
}
