// SPDX-License-Identifier: MIT
#include "list_backup.h"

#include <optional>

#include "buffered_io.h"
#include "list_reader.h"
#include "messages.h"
#include "temporary_file.h"

namespace {

// Copies every byte of the list to `scratch`, where the file system has no
// hard links; the copy is the list's only if it has the counted size.
void copy_list(const platform::FileIdentity& identity, const std::string& scratch,
               const std::string& backup, std::optional<TemporaryFile>& made) {
    ByteReader list = reopen_list(identity, false, MSG_LIST_MISSING_SP);
    std::optional<platform::File> file = platform::create_fresh(scratch.c_str(), list.file());
    if (!file) {
        fail(MSG_BACKUP_FAILED, backup, platform::last_error());
    }
    made.emplace(scratch);
    // The backup is the old list, owner included, as far as the system lets it.
    platform::copy_owner(*file, *list.file());
    ByteWriter copy(std::move(*file), false);
    std::uint64_t copied = 0;
    for (int byte = list.get(); byte != END_OF_FILE && copy.put(static_cast<char>(byte));
         byte = list.get()) {
        ++copied;
    }
    if (!copy.finish(true)) {
        fail(MSG_BACKUP_FAILED, backup, copy.error());
    }
    if (copied != identity.size) {
        fail(MSG_LIST_CHANGED);
    }
}

}  // namespace

void back_up_list(const std::string& list, const platform::FileIdentity& identity) {
    const std::string backup = list + std::string(BACKUP_SUFFIX);
    const std::string scratch = platform::path_beside(list, BACKUP_SCRATCH_NAME);
    // Made under another name first and renamed over the backup, so that an
    // earlier backup is replaced in one step and never lost to a failure.
    platform::remove_file(scratch.c_str());
    std::optional<TemporaryFile> made;
    switch (platform::link_file(list.c_str(), scratch.c_str())) {
        case platform::LinkResult::linked:
            made.emplace(scratch);
            break;
        case platform::LinkResult::unsupported:
            copy_list(identity, scratch, backup, made);
            break;
        case platform::LinkResult::failed:
            fail(MSG_BACKUP_FAILED, backup, platform::last_error());
    }
    // The scratch name is removed again even after the rename: where the
    // backup already was another name of the list (a run that failed after
    // making it), rename() leaves both names as they are.
    if (platform::replace_file(scratch.c_str(), backup.c_str()) !=
        platform::ReplaceResult::replaced) {
        // A backup that may not survive a power cut is no backup to rely on.
        fail(MSG_BACKUP_FAILED, backup, platform::last_error());
    }
}
