// SPDX-License-Identifier: MIT
// What both fuzz targets compare the tool against: the input cut into lines,
// and a check that ends the run loudly when the tool and the model disagree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// Each line with its LF; a last line without one is a line too.
inline std::vector<std::string_view> split_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end);
    }
    return lines;
}

// libFuzzer keeps the input that led here as a crash file.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "model disagrees: %s\n", what);
        std::abort();
    }
}
