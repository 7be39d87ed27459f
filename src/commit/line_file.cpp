// SPDX-License-Identifier: MIT
#include "line_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "file_copies.h"
#include "files.h"
#include "messages.h"
#include "system_error.h"

namespace {

// Keeps line numbers as decimal text in a scratch file between two passes of one run. The calls go
// in order: create_line_file, write_line_record for each number, reopen_line_file, then
// read_line_record until it returns nothing. The TemporaryFile carries the name from the writing
// to the reading side, and a failure to create, write or reopen ends the run.
bool is_space(int byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Compares byte values directly, so the answer does not depend on the locale.
bool is_digit(int byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

ByteWriter create_line_file(platform::FileSystem& disk, const RunLock& lock,
                            std::optional<TemporaryFile>& made) {
    const std::string name = lock.scratch_name(LINE_FILE_STEM);
    platform::Result<platform::File> file = disk.create_new(name.c_str(), nullptr);
    if (!file) {
        report_failure_and_stop({MSG_CREATE_FAILED, MSG_SOME_ERROR}, name, file.error());
    }
    // Handed over only after the creation succeeded, so `made` never owns a file this run did not
    // make.
    made.emplace(disk, name);
    return ByteWriter(disk, std::move(*file), true);
}

void write_line_record(ByteWriter& line_file, const TemporaryFile& made, std::int32_t line_number) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char digits[16] = {};
    char* end = std::to_chars(digits, digits + sizeof digits, line_number).ptr;
    for (const char* digit = digits; digit != end; ++digit) {
        line_file.put(*digit);
    }
    // A failed write shows in every later put.
    if (!line_file.put('\n')) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, made.name(), line_file.error());
    }
}

ByteReader reopen_line_file(platform::FileSystem& disk, ByteWriter& line_file,
                            const TemporaryFile& made) {
    const std::string& name = made.name();
    // Must come before the reopening, or records still buffered would be missed.
    if (!line_file.finish(false)) {
        report_failure_and_stop({MSG_WRITE_FAILED, MSG_SOME_ERROR}, name, line_file.error());
    }
    platform::Result<platform::File> file = disk.open_for_reading(name.c_str());
    if (!file) {
        report_failure_and_stop({MSG_READ_FAILED, MSG_SOME_ERROR}, name, file.error());
    }
    return ByteReader(disk, std::move(*file), name, true);
}

std::optional<std::int32_t> read_line_record(ByteReader& line_file) {
    int byte = line_file.get();
    while (is_space(byte)) {
        byte = line_file.get();
    }
    if (!is_digit(byte)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // Also consumes the byte that ends the number: "12\n7\n" gives 12, then 7.
    for (; is_digit(byte); byte = line_file.get()) {
        // Capped at each digit, so the 64-bit product cannot overflow: 2147483648 reads as
        // 2147483647, however many digits follow.
        value = std::min<std::int64_t>(value * 10 + (byte - '0'), INT32_MAX);
    }
    return static_cast<std::int32_t>(value);
}
