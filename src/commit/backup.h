// SPDX-License-Identifier: MIT
// One step of undo: the lines a tidy removes carry what was recorded about
// each video, which nothing else can bring back, so the list a tidy replaces
// is kept beside it as <list>.bak (qx_flv_list.dat.bak), one generation.
//
// At every instant the backup is the one an earlier tidy left or the whole
// list this run replaced, never another name of the live list: the old list
// is first given a scratch name, the new list is renamed over the list, and
// only then the scratch over the backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "buffered_io.h"
#include "file_system.h"
#include "scratch_stems.h"
#include "temporary_file.h"

inline constexpr std::string_view BACKUP_SUFFIX = ".bak";
// The backup's scratch file: tmp_backup.<run>.txt; under the name it had in
// earlier versions, one they left.
inline constexpr const char* OLD_BACKUP_SCRATCH_NAME = "tmp_backup.txt";

// The permission bits a file of the run's was to have and those it has.
struct ModeNotKept {
    std::uint32_t asked = 0;
    std::uint32_t has = 0;
};

// Reads back the mode of `name`, a file written and synced, which was to
// have `asked` (platform::mode_asked): where the file system keeps another
// (a share's create mask, a chmod answered as done but not applied), both.
// A FUSE client answers the mode it was told until the file is written,
// hence the look only then. Nothing where the modes agree or cannot be
// read: a file system that gives every file one mode (FAT, gvfs) gave the
// old list that mode too.
std::optional<ModeNotKept> mode_read_back(platform::FileSystem& disk, const std::string& name,
                                          std::optional<std::uint32_t> asked);

// The name of the backup of the list at `list`.
std::string backup_of(const std::string& list);

// Ends the run, with nothing changed, when the backup's name could not take
// a file (a folder of that name, or a read-only file on Windows), which would
// show only once the list was replaced.
void check_backup_name(platform::FileSystem& disk, const std::string& list);

// Gives the list at `list` (the file the count pass saw, `identity`) the
// scratch name `scratch`, which nothing has: a hard link where the file
// system has them, else a checked, synced copy of `opened`, the list as the
// caller opened and checked it, not yet read; neither is made over a file
// of that name. The run ends if it cannot be made; `made` then holds
// what has to go again.
struct BackupScratch {
    // A copy of `opened`, not another name of the list.
    bool copied = false;
    // A copy whose mode the file system did not keep.
    std::optional<ModeNotKept> mode_not_kept;
};
BackupScratch make_backup_scratch(platform::FileSystem& disk, const std::string& list,
                                  ByteReader& opened, const platform::FileIdentity& identity,
                                  const std::string& scratch, std::optional<TemporaryFile>& made);

// Renames the scratch `scratch` over the backup, once the list is replaced;
// failed, with why, when the rename may not be on the disk yet. When it
// fails, the old list stays under the scratch name, which standard error
// names, and the run ends as a failure, the record left for the next run to
// finish.
platform::Status keep_backup(platform::FileSystem& disk, const std::string& list,
                             const std::string& scratch);
