// SPDX-License-Identifier: MIT
// What an undo puts back: the lines of the backup that the list lacks, found
// while the list is still what the tidy left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffered_io.h"

// A line of the backup that the list lacks: its number in the backup and the
// name of its video, when it has one.
struct RestoredLine {
    std::int32_t line = 0;
    std::optional<std::string> name;

    bool operator==(const RestoredLine&) const = default;
};

// The lines of `backup` that `list` lacks, when every line of `list` is a
// line of `backup`, in order (a tidy leaves lines out, and adds or changes
// none); nothing otherwise. Lines are compared with their line ends, as
// read by the platform's text rules.
std::optional<std::vector<RestoredLine>> lines_to_restore(ByteReader& list, ByteReader& backup);
