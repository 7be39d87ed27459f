// SPDX-License-Identifier: MIT
#include "backup.h"

#include "buffered_io.h"
#include "file_copies.h"
#include "files.h"
#include "list_reader.h"
#include "messages.h"
#include "system_error.h"

namespace {

// Copies every byte of the list to `scratch`, where the file system has no
// hard links; the copy is the list's only if it has the counted size.
std::optional<ModeNotKept> copy_list(platform::FileSystem& disk, ByteReader& list,
                                     const platform::FileIdentity& identity,
                                     const std::string& scratch, const std::string& backup,
                                     std::optional<TemporaryFile>& made) {
    // Never over a file of that name: the caller chose one nothing has.
    platform::Result<platform::File> file = disk.create_new(scratch.c_str(), list.file());
    if (!file) {
        report_failure_and_stop({MSG_BACKUP_FAILED, MSG_SOME_ERROR}, backup, file.error());
    }
    made.emplace(disk, scratch);
    // The backup is the old list, owner and attributes included, as far as
    // the system lets it; the owner last, which may narrow the ACL's mask.
    disk.copy_extended_attributes(*file, *list.file());
    disk.copy_owner(*file, *list.file());
    const std::optional<std::uint32_t> asked = disk.mode_asked(*file, *list.file());
    ByteWriter copy(disk, std::move(*file), false);
    std::uint64_t copied = 0;
    for (int byte = list.get(); byte != END_OF_FILE && copy.put(static_cast<char>(byte));
         byte = list.get()) {
        ++copied;
    }
    if (!copy.finish(true)) {
        report_failure_and_stop({MSG_BACKUP_FAILED, MSG_SOME_ERROR}, backup, copy.error());
    }
    if (copied != identity.size) {
        report_failure_and_stop({MSG_LIST_CHANGED, MSG_SOME_ERROR});
    }
    return mode_read_back(disk, scratch, asked);
}

}  // namespace

std::optional<ModeNotKept> mode_read_back(platform::FileSystem& disk, const std::string& name,
                                          std::optional<std::uint32_t> asked) {
    const platform::Result<platform::File> written = disk.open_for_reading(name.c_str());
    const std::optional<std::uint32_t> has = written ? disk.mode_of(*written) : std::nullopt;
    if (!asked || !has || *has == *asked) {
        return std::nullopt;
    }
    return ModeNotKept{*asked, *has};
}

std::string backup_of(const std::string& list) {
    return list + std::string(BACKUP_SUFFIX);
}

void check_backup_name(platform::FileSystem& disk, const std::string& list) {
    const std::string backup = backup_of(list);
    const platform::Status replaceable = disk.can_be_replaced(backup.c_str());
    if (!replaceable) {
        report_failure_and_stop({MSG_BACKUP_FAILED, MSG_SOME_ERROR}, backup, replaceable.error());
    }
}

BackupScratch make_backup_scratch(platform::FileSystem& disk, const std::string& list,
                                  ByteReader& opened, const platform::FileIdentity& identity,
                                  const std::string& scratch, std::optional<TemporaryFile>& made) {
    const std::string backup = backup_of(list);
    const platform::Result<platform::Linked> linked = disk.link_file(list.c_str(), scratch.c_str());
    if (!linked) {
        report_failure_and_stop({MSG_BACKUP_FAILED, MSG_SOME_ERROR}, backup, linked.error());
    }
    if (*linked == platform::Linked::unsupported) {
        return {true, copy_list(disk, opened, identity, scratch, backup, made)};
    }
    made.emplace(disk, scratch);
    return {};
}

platform::Status keep_backup(platform::FileSystem& disk, const std::string& list,
                             const std::string& scratch) {
    const std::string backup = backup_of(list);
    const platform::Result<platform::Replaced> replaced =
        disk.replace_file(scratch.c_str(), backup.c_str());
    if (!replaced) {
        // The scratch is all that is left of the old list now.
        report_failure_and_stop({MSG_BACKUP_LEFT, MSG_SOME_ERROR}, scratch, replaced.error());
    }
    // Not durable: the new list is on the disk, but a power cut could yet
    // take the backup's name back.
    if (!replaced->durable) {
        return replaced->durable;
    }
    // Where the backup already was another name of the old list, rename()
    // leaves both names as they are.
    static_cast<void>(disk.remove_file(scratch.c_str()));
    return {};
}
