// SPDX-License-Identifier: MIT
// What the benchmark programs share: file helpers that give up on any
// failure, since a benchmark on a broken collection measures nothing, and
// the tidy pass of the floor programs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void write_file(const std::string& path, std::string_view bytes);

// The contents of every thumbnail: 4 KiB, as a small JPEG has, since
// removing real files is much of a tidy's work.
std::string_view thumbnail_bytes();
std::string read_file(const std::string& path);
[[noreturn]] void die(const std::string& what);

// As many as qxtidy's lookahead has workers.
inline constexpr std::size_t THREADS = 16;

// Calls `work(i)` for every i below `count`, spread over THREADS threads.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& work);

// The folder `name` in `parent`, opened (made first by make_folder_in).
int open_folder_in(int parent, const char* name);
int make_folder_in(int parent, const char* name);

// The names in the open folder `fd` that are (or are not) folders; closes it.
std::vector<std::string> names_in(int fd, bool folders);

// Deletes the thumbnails held in the folder `name` of `holding`, one unlink
// each on THREADS threads, then the folder.
void delete_held(int holding, const std::string& name);

// Calls `line` for every line of the open file, LF included, read in blocks
// of 256 KiB.
void for_each_line(int fd, const std::function<void(std::string_view line)>& line);

// The video's name in an entry line; nothing for a line that holds none.
std::optional<std::string_view> video_name(std::string_view line);

// Where a tidy holds the thumbnails it takes out of pic, as qxtidy does.
inline constexpr const char* HOLDING_FOLDER = ".qxtidy-removed";

// The hold of a previous tidy in every collection before a timed run, as
// make_collection makes it and run_pairs puts it back: the folder
// EARLIER_HOLD in the holding folder, with a copy of each missing
// thumbnail, named by the last-tidy file there as the last tidy's.
inline constexpr const char* EARLIER_HOLD = "earlier";
inline constexpr const char* LAST_TIDY_FILE = "last-tidy.txt";

// The last-tidy file's text, as qxtidy writes it after a tidy that held
// `thumbnails` thumbnails in EARLIER_HOLD.
std::string last_tidy_holding_earlier(std::size_t thumbnails);

// The least work a tidy of the collection in the working directory needs
// besides telling whether a video is there: the list read once in large
// blocks; each missing thumbnail moved, with one rename relative to the open
// pic, into a holding folder of this run inside pic/.qxtidy-removed, on as
// many threads as qxtidy's lookahead has workers; the new list written once
// and renamed over the old; then the thumbnails earlier tidies held deleted,
// one unlink each on as many threads, and their folders. Prints nothing.
void tidy_collection(const std::function<bool(const std::string& name)>& video_exists);
