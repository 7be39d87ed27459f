// SPDX-License-Identifier: MIT
#include "restored_lines.h"

#include <limits>

#include "list_reader.h"

namespace {

// The next line with its LF (a last line may have none); empty at the end.
std::string read_line(ByteReader& file) {
    std::string line;
    for (int byte = file.get(); byte != END_OF_FILE; byte = file.get()) {
        line.push_back(static_cast<char>(byte));
        if (byte == '\n') {
            break;
        }
    }
    return line;
}

std::optional<std::string> name_in(const std::string& line) {
    ByteReader bytes(line);
    EntryNames names;
    const ScannedLine scanned = scan_entry_line(bytes, names);
    if (scanned.kind != LineKind::entry || scanned.name_length < 0) {
        return std::nullopt;
    }
    return names.name;
}

}  // namespace

std::optional<std::vector<RestoredLine>> lines_to_restore(ByteReader& list, ByteReader& backup) {
    std::vector<RestoredLine> restored;
    std::string kept = read_line(list);
    std::int32_t number = 0;
    for (std::string line = read_line(backup); !line.empty(); line = read_line(backup)) {
        // Line numbers are 32-bit, as in a tidy.
        if (number == std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        ++number;
        // The earliest match is the right one: if the list's lines are the
        // backup's in order, matching each as early as it comes finds them.
        if (line == kept) {
            kept = read_line(list);
        } else {
            restored.push_back({number, name_in(line)});
        }
    }
    if (!kept.empty()) {
        return std::nullopt;
    }
    return restored;
}
