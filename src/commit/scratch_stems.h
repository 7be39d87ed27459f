// SPDX-License-Identifier: MIT
// The stems of a run's scratch files beside the list, each named after the
// run that holds the lock (lock_record.h's scratch_name): its line numbers,
// its new list and its new backup. The lock removes those of a run found
// gone; the files that make them use them too.
#pragma once

#include <string_view>

inline constexpr std::string_view LINE_FILE_STEM = "tmp_line";
inline constexpr std::string_view NEW_LIST_STEM = "tmp_list";
inline constexpr std::string_view BACKUP_SCRATCH_STEM = "tmp_backup";
