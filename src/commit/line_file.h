// SPDX-License-Identifier: MIT
// tmp_line.<run>.txt: the line numbers of the missing entries, one decimal
// record and one text line end each, in ascending order. Written by the
// driver during the entry pass and read back by the rewriter; named after
// the run, so that no run touches another's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "buffered_io.h"
#include "file_system.h"
#include "lock.h"
#include "scratch_stems.h"
#include "temporary_file.h"

// Creates the line-number file of the run that holds `lock`, where nothing
// has its name, and writes the records to it; `made` owns its name from
// then on.
ByteWriter create_line_file(platform::FileSystem& disk, const RunLock& lock,
                            std::optional<TemporaryFile>& made);

// Appends one record; the run ends if it cannot be written.
void write_line_record(ByteWriter& line_file, const TemporaryFile& made, std::int32_t line_number);

// Finishes the written records and reads them from the start.
ByteReader reopen_line_file(platform::FileSystem& disk, ByteWriter& line_file,
                            const TemporaryFile& made);

// The next record, skipping the line ends before it; nothing at the end.
std::optional<std::int32_t> read_line_record(ByteReader& line_file);
