// SPDX-License-Identifier: MIT
// The rewriter's copy over an arbitrary list and ascending line records,
// against the model: the list's lines, less the recorded ones, in order.
#include <cstdint>
#include <set>
#include <string>

#include "commit/replacement.h"
#include "fuzz_model.h"

namespace {

// The first byte says how many records follow; each record byte is the
// step from the previous line number, so the records ascend strictly.
std::set<std::int32_t> take_records(std::string_view& input, std::string& line_file) {
    std::set<std::int32_t> records;
    if (input.empty()) {
        return records;
    }
    std::size_t count =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    std::int32_t line = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        line += 1 + static_cast<unsigned char>(input[i]) % 8;
        records.insert(line);
        line_file += std::to_string(line) + "\n";
    }
    input.remove_prefix(count + 1);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string line_file;
    const std::set<std::int32_t> records = take_records(input, line_file);
    std::string kept;
    const std::vector<std::string_view> lines = split_lines(input);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!records.count(static_cast<std::int32_t>(i + 1))) {
            kept += lines[i];
        }
    }
    ByteReader list(input);
    ByteReader numbers(line_file);
    ByteWriter out;
    require(copy_kept_lines(list, numbers, out), "a write to memory failed");
    require(out.contents() == kept, "the copy is not the list less the recorded lines");
    return 0;
}
