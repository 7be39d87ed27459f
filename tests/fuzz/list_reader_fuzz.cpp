// SPDX-License-Identifier: MIT
// The list reader over arbitrary bytes: every scan stays inside its own line,
// the scans end with the input, and the entry pass gives out the real line
// numbers of the named lines, ascending.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_model.h"
#include "list_reader.h"

namespace {

struct ScannedEntry {
    std::int32_t line;
    std::string name;
};

// Scans every line and checks each against the line it came from. Nothing
// when some line holds its tag inside the prefix, which ends a real run.
std::optional<std::vector<ScannedEntry>> scan_all(std::string_view bytes) {
    const std::vector<std::string_view> lines = split_lines(bytes);
    ByteReader reader(bytes);
    std::vector<ScannedEntry> entries;
    bool runs_to_the_end = true;
    EntryNames names;
    const std::string& name = names.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        ScannedLine scanned = scan_entry_line(reader, names);
        require(scanned.kind != LineKind::end_of_list, "the scan ended before the input");
        const std::string_view after_prefix =
            line.substr(std::min<std::size_t>(line.size(), ENTRY_PREFIX_LEN));
        require(after_prefix.substr(0, name.size()) == name, "a name holds bytes of another line");
        if (scanned.kind == LineKind::no_name) {
            continue;
        }
        if (scanned.name_length < 0) {
            runs_to_the_end = false;
            continue;
        }
        require(static_cast<std::int64_t>(name.size()) == scanned.name_length,
                "the name length is not the name's");
        require(line.substr(ENTRY_PREFIX_LEN + name.size(), TITLE_CLOSE_TAIL.size() + 1) ==
                    "<" + std::string(TITLE_CLOSE_TAIL),
                "an entry without its closing tag");
        entries.push_back({static_cast<std::int32_t>(i + 1), name});
    }
    require(scan_entry_line(reader, names).kind == LineKind::end_of_list,
            "the scan went on past the input");
    if (!runs_to_the_end) {
        return std::nullopt;
    }
    return entries;
}

// The entry pass as the driver runs it: scan a line, then report it.
void check_entry_pass(std::string_view bytes, const std::vector<ScannedEntry>& entries) {
    platform::DiskFileSystem disk;
    ListReader reader{disk};
    reader.list_file.emplace(bytes);
    std::int32_t entry_line = 1;
    EntryNames names;
    const std::string& name = names.name;
    platform::SystemError error;
    std::size_t next = 0;
    for (LineEvent event = scan_next_line(reader, names, error); event != LineEvent::end_of_list;
         event = scan_next_line(reader, names, error)) {
        if (!report_line(event, name, error, entry_line)) {
            continue;
        }
        require(next < entries.size(), "more entries than named lines");
        require(entry_line - 1 == entries[next].line, "an entry's line number is not its line");
        require(name == entries[next].name, "the entry pass read another name");
        ++next;
    }
    require(next == entries.size(), "the entry pass missed a named line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::vector<ScannedEntry>> entries = scan_all(bytes)) {
        check_entry_pass(bytes, *entries);
    }
    return 0;
}
