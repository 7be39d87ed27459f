// SPDX-License-Identifier: MIT
// A file known by what it holds rather than by its number: its length and a
// 64-bit hash (FNV-1a) of its bytes. Two clients of one share each number
// the share's files themselves, so a run on another computer can tell a
// list only this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files.h"
#include "result.h"

struct FileContent {
    std::uint64_t length = 0;
    std::uint64_t hash = 14695981039346656037ULL;

    // Takes in the next `size` bytes of the file.
    void add(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
        }
        length += size;
    }

    bool operator==(const FileContent&) const = default;
};

// The content of the file `name` read to its end, or why it could not be
// opened or read.
platform::Result<FileContent> content_of(platform::Files& files, const char* name);

// As a record's line holds it: the length and the hash, in decimal.
std::string content_text(const FileContent& content);
std::optional<FileContent> parse_content(const std::string& text);
