// SPDX-License-Identifier: MIT
// What the benchmark programs share: file helpers that give up on any
// failure, since a benchmark on a broken collection measures nothing, and
// the tidy pass of the floor programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

void write_file(const std::string& path, std::string_view bytes);

// The contents of every thumbnail: 4 KiB, as a small JPEG has, since
// removing real files is much of a tidy's work.
std::string_view thumbnail_bytes();
std::string read_file(const std::string& path);
[[noreturn]] void die(const std::string& what);

// Where a tidy holds the thumbnails it takes out of pic, as qxtidy does.
inline constexpr const char* HOLDING_FOLDER = ".qxtidy-removed";

// The least work a tidy of the collection in the working directory needs
// besides telling whether a video is there: the list read once in large
// blocks; each missing thumbnail moved, with one rename relative to the open
// pic, into a holding folder of this run inside pic/.qxtidy-removed, on as
// many threads as qxtidy's lookahead has workers; the new list written once
// and renamed over the old; then the thumbnails earlier tidies held deleted,
// one unlink each on as many threads, and their folders. Prints nothing.
void tidy_collection(const std::function<bool(const std::string& name)>& video_exists);
