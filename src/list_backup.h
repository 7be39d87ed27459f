// SPDX-License-Identifier: MIT
// One step of undo: the lines a tidy removes carry what was recorded about
// each video, which nothing else can bring back, so the list a tidy replaces
// is kept beside it as <list>.bak (qx_flv_list.dat.bak), one generation.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"

inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
inline constexpr const char* BACKUP_SCRATCH_NAME = "tmp_backup.txt";

// Keeps the list at `list` (the file the count pass saw, `identity`) as
// `list` + ".bak", replacing an earlier backup in one step: a hard link where
// the file system has them, else a checked, synced copy. Made while the list
// is still in place; the run ends if it cannot be made.
void back_up_list(const std::string& list, const platform::FileIdentity& identity);
