// SPDX-License-Identifier: MIT
// tmp_line.txt: the line numbers of the missing entries, one decimal record
// and one text line end each, in ascending order. Written by the driver
// during the entry pass and read back by the rewriter.
#pragma once

#include <cstdint>
#include <optional>

#include "buffered_io.h"
#include "run_lock.h"

inline constexpr const char* LINE_FILE_NAME = "tmp_line.txt";

// Writes the records to tmp_line.txt, which the run's lock holds empty.
ByteWriter create_line_file(const RunLock& lock);

// Appends one record; the run ends if it cannot be written.
void write_line_record(ByteWriter& line_file, std::int32_t line_number);

// Finishes the written records and reads them from the start, through the
// lock's own file rather than by the name.
ByteReader reopen_line_file(ByteWriter& line_file, const RunLock& lock);

// The next record, skipping the line ends before it; nothing at the end.
std::optional<std::int32_t> read_line_record(ByteReader& line_file);
