// SPDX-License-Identifier: MIT
#include "list_place.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "backup.h"
#include "files.h"
#include "folders.h"
#include "list_reader.h"
#include "messages.h"
#include "scratch_stems.h"

namespace {

// A name beside `list` that nothing has yet: the run's own `scratch` name
// ("<stem>.<run>.txt"), or with a count before its ".txt" where a killed
// run of an earlier process of that number left one. Made with O_EXCL (or a
// link, which never replaces either), a file of that name appearing in
// between is refused rather than touched. Where the folder cannot be
// looked into, the last name tried is taken, and making the file there
// fails with the system's reason.
std::string unused_name_beside(platform::FileSystem& disk, const std::string& list,
                               const std::string& scratch) {
    constexpr unsigned TRIES = 100;
    const std::string stem = scratch.substr(0, scratch.rfind('.'));
    std::string name = platform::path_beside(list, scratch);
    for (unsigned count = 1; count < TRIES && disk.name_taken(name.c_str()); ++count) {
        name = platform::path_beside(list, stem + "." + std::to_string(count) + ".txt");
    }
    return name;
}

// Whether `name` is a backup scratch of a run of this computer: `prefix`
// ("tmp_backup.<host>-"), the run's process number, a count where it has
// one, and ".txt".
bool is_scratch_of_this_computer(std::string_view name, std::string_view prefix) {
    constexpr std::string_view TAIL = ".txt";
    if (!name.starts_with(prefix) || !name.ends_with(TAIL)) {
        return false;
    }
    const std::string_view numbers =
        name.substr(prefix.size(), name.size() - prefix.size() - TAIL.size());
    const std::size_t dot = numbers.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(numbers.substr(0, dot)) &&
           (dot == std::string_view::npos || digits(numbers.substr(dot + 1)));
}

}  // namespace

ListPlace where_the_list_is(platform::FileSystem& disk, const RunLock& lock,
                            const std::string& list) {
    return {list, unused_name_beside(disk, list, lock.scratch_name(NEW_LIST_STEM)),
            unused_name_beside(disk, list, lock.scratch_name(BACKUP_SCRATCH_STEM)),
            list == LIST_FILE_NAME};
}

void clear_stale_backup(platform::FileSystem& disk, const ListPlace& place,
                        const platform::FileIdentity& list_identity) {
    if (!place.in_collection) {
        return;
    }
    const std::string scratch = OLD_BACKUP_SCRATCH_NAME;
    if (!disk.name_taken(scratch.c_str())) {
        return;
    }
    const platform::Result<platform::FileIdentity> stale = disk.identity_at(scratch.c_str());
    if (stale && stale->same_file(list_identity)) {
        static_cast<void>(disk.remove_file(scratch.c_str()));
        return;
    }
    // Not one a recorded run made, which its recovery has dealt with: it is
    // the user's to look at.
    print(MSG_STALE_BACKUP_KEPT, scratch);
}

std::uint32_t clear_left_scratch_links(platform::FileSystem& disk, const ListPlace& place,
                                       const platform::FileIdentity& list_identity,
                                       const std::string& own_scratch) {
    if (!place.in_collection) {
        return 0;
    }
    const platform::Result<platform::Directory> folder = disk.open_directory(".");
    if (!folder) {
        return 0;
    }
    const std::string prefix = own_scratch.substr(0, own_scratch.rfind('-') + 1);
    std::vector<std::string> left;
    // A listing that fails part way leaves only names unseen, which then
    // count as the user's.
    static_cast<void>(disk.list_names(*folder, [&](std::string_view name, platform::NameKind) {
        if (is_scratch_of_this_computer(name, prefix)) {
            left.emplace_back(name);
        }
    }));
    std::uint32_t own = 0;
    for (const std::string& name : left) {
        const platform::Result<platform::FileIdentity> found = disk.identity_at(name.c_str());
        if (found && found->same_file(list_identity)) {
            static_cast<void>(disk.remove_file(name.c_str()));
            ++own;
        }
    }
    return own;
}
