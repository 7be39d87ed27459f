// SPDX-License-Identifier: MIT
#include "file_content.h"

#include <charconv>
#include <vector>

#include "files.h"

// Hashes a file piece by piece, so its size never decides the memory used, and turns the resulting
// length and hash into text and back. content_text and parse_content share one format and must
// change together.
platform::Result<FileContent> content_of(platform::Files& files, const char* name) {
    platform::Result<platform::File> file = files.open_for_reading(name);
    if (!file) {
        return file.error();
    }
    FileContent content;
    std::vector<char> buffer(std::size_t{256} * 1024);
    for (;;) {
        const platform::Result<std::size_t> got =
            files.read_some(*file, buffer.data(), buffer.size());
        if (!got) {
            return got.error();
        }
        // A read of no bytes marks the end; an empty file thus gives length 0 and the initial
        // hash.
        if (*got == 0) {
            return content;
        }
        content.add(buffer.data(), *got);
    }
}

std::string content_text(const FileContent& content) {
    return std::to_string(content.length) + " " + std::to_string(content.hash);
}

std::optional<FileContent> parse_content(const std::string& text) {
    FileContent content;
    const char* end = text.data() + text.size();
    const auto [after_length, length_error] = std::from_chars(text.data(), end, content.length);
    // The end is tested before the character is read: "12" alone stops here.
    if (length_error != std::errc() || after_length == end || *after_length != ' ') {
        return std::nullopt;
    }
    const auto [after_hash, hash_error] = std::from_chars(after_length + 1, end, content.hash);
    // The hash must reach the end of the text, so "12 34x" is refused, as is a number beyond 64
    // bits.
    if (hash_error != std::errc() || after_hash != end) {
        return std::nullopt;
    }
    return content;
}
