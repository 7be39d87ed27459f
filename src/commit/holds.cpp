// SPDX-License-Identifier: MIT
#include "holds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <vector>

#include "arguments.h"
#include "file_removals.h"
#include "last_tidy.h"
#include "locks.h"
#include "messages.h"
#include "system_error.h"

namespace {

// The names in `folder` that are not of the kind `left_out`: files, where
// folders are left out, or folders. A name of unknown kind is taken for
// either: a move or a removal of the wrong kind fails and changes nothing.
// Nothing when the folder could not be listed to its end.
std::optional<std::vector<std::string>> names_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder,
                                                 platform::NameKind left_out) {
    std::vector<std::string> names;
    const platform::Status listed =
        disk.list_names(folder, [&](std::string_view name, platform::NameKind kind) {
            if (kind != left_out && !name.empty()) {
                names.emplace_back(name);
            }
        });
    return listed ? std::optional(std::move(names)) : std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> files_in(platform::FileSystem& disk,
                                                 const platform::Directory& folder) {
    return names_in(disk, folder, platform::NameKind::directory);
}

std::optional<std::vector<std::string>> folders_in(platform::FileSystem& disk,
                                                   const platform::Directory& folder) {
    return names_in(disk, folder, platform::NameKind::not_a_directory);
}

std::string shown_in(const platform::Directory& folder, const std::string& name) {
    return platform::argument_in_cp932(folder.path() + "/" + name);
}

namespace {

// Names the holding folder `name` in `parent` with how its owner shares it.
void say_not_shared(const platform::Directory& parent, const std::string& name) {
    const std::string shown = shown_in(parent, name);
    print(MSG_HOLD_NOT_SHARED, shown, shown);
}

// Opens the holding folder `name` in `parent`; one this user cannot open
// is named with how its owner shares it.
platform::Result<platform::Directory> open_hold(platform::FileSystem& disk,
                                                const platform::Directory& parent,
                                                const std::string& name) {
    platform::Result<platform::Directory> folder = disk.open_directory_in(parent, name);
    if (platform::folders_share_by_mode && !folder &&
        folder.error().code == platform::access_denied.code) {
        say_not_shared(parent, name);
    }
    return folder;
}

// Opens the holding folder `name` in `parent` (pic, or pic's
// HOLDING_FOLDER) to move thumbnails into or out of it. It is first given
// the group bits of `parent`, as one just made is, or one an earlier
// version made for its maker alone: every member of a group that shares
// the collection can then undo and tidy. One this user cannot open, or
// another user's that lacks them, is named with how its owner shares it.
platform::Result<platform::Directory> open_holding_folder(platform::FileSystem& disk,
                                                          const platform::Directory& parent,
                                                          const std::string& name) {
    platform::Result<platform::Directory> folder = open_hold(disk, parent, name);
    if (folder) {
        const platform::Result<platform::Sharing> sharing = disk.share_like_parent(parent, *folder);
        if (sharing && *sharing == platform::Sharing::not_shared) {
            say_not_shared(parent, name);
        }
    }
    return folder;
}

void report_hold_not_deleted(const platform::Directory& root, const std::string& name,
                             platform::SystemError error) {
    print(MSG_HOLD_NOT_DELETED, shown_in(root, name));
    print_reason({name, error});
}

}  // namespace

Deleted delete_holding_folder(platform::FileSystem& disk, const platform::Directory& root,
                              const std::string& name, std::size_t threads) {
    Deleted result;
    {
        // A hold about to be deleted is shared with no one any more.
        const platform::Result<platform::Directory> folder = open_hold(disk, root, name);
        if (!folder) {
            result.gone = platform::is_not_there(folder.error());
            if (!result.gone) {
                report_hold_not_deleted(root, name, folder.error());
            }
            return result;
        }
        std::vector<std::string> held;
        const platform::Status listed =
            disk.list_names(*folder, [&](std::string_view file, platform::NameKind kind) {
                if (kind != platform::NameKind::directory && !file.empty()) {
                    held.emplace_back(file);
                }
            });
        if (!listed) {
            report_hold_not_deleted(root, name, listed.error());
            return result;
        }
        const std::vector<FailedRemoval> failures = remove_files_in(disk, *folder, held, threads);
        for (const FailedRemoval& failed : failures) {
            print(MSG_HELD_NOT_DELETED, shown_in(*folder, held[failed.index]));
            print_reason({held[failed.index], failed.reason});
        }
        result.thumbnails = static_cast<std::int32_t>(held.size() - failures.size());
        if (!failures.empty()) {
            return result;
        }
    }
    // Closed first: Windows removes no folder held open.
    const platform::Status removed = disk.remove_directory_in(root, name);
    result.gone = removed || platform::is_not_there(removed.error());
    if (!result.gone) {
        report_hold_not_deleted(root, name, removed.error());
    }
    return result;
}

bool put_back(platform::FileSystem& disk, ThumbnailMoves& moves, const platform::Directory& pic,
              const std::string& name) {
    const BroughtBack result = bring_back(disk, moves, pic, name);
    if (result.back > 0) {
        print(MSG_THUMBNAILS_PUT_BACK, result.back);
    }
    if (!result.complete()) {
        return false;
    }
    // Only when no earlier tidy holds anything either.
    static_cast<void>(disk.remove_directory_in(pic, HOLDING_FOLDER));
    return true;
}

std::string new_holding_name() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    const std::tm* parts = std::gmtime(&now);
    if (parts) {
        utc = *parts;
    }
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    // A second tidy of the process in the same second (one collection named
    // twice) must not find the first one's hold under its name.
    static std::atomic<unsigned> named{0};
    const unsigned count = ++named;
    std::string name(stamp, length);
    name += "-";
    name += std::to_string(platform::process_number());
    if (count > 1) {
        name += "-";
        name += std::to_string(count);
    }
    return name;
}

HeldThumbnails::HeldThumbnails(platform::FileSystem& disk, const platform::Directory& pic,
                               const std::string& name)
    : disk_(disk), pic_(pic), name_(name), moves_(disk) {
    const std::string shown = pic.path() + "/" + HOLDING_FOLDER + "/" + name;
    const platform::Result<platform::Made> made_root =
        disk.make_directory_in(pic, HOLDING_FOLDER, true);
    if (!made_root) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown, made_root.error());
    }
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, pic, HOLDING_FOLDER);
    if (!root) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown, root.error());
    }
    // A folder just made holds no earlier tidy's.
    if (*made_root == platform::Made::exists) {
        list_earlier(*root);
    } else {
        others_.emplace();
    }
    // A folder of this tidy's name that is there already is no folder of
    // this tidy's.
    const platform::Result<platform::Made> made = disk.make_directory_in(*root, name, false);
    if (!made || *made != platform::Made::made) {
        report_failure_and_stop({MSG_HOLDING_FAILED}, shown,
                                made ? platform::name_exists : made.error());
    }
    {
        platform::Result<platform::Directory> folder = open_holding_folder(disk, *root, name);
        if (!folder) {
            // Made just now, and empty: it goes again.
            static_cast<void>(disk.remove_directory_in(*root, name));
            report_failure_and_stop({MSG_HOLDING_FAILED}, shown, folder.error());
        }
        if (disk.on_one_device(pic, *folder)) {
            folder_ = std::move(*folder);
            return;
        }
    }
    // Closed first: Windows removes no folder held open.
    static_cast<void>(disk.remove_directory_in(*root, name));
    report_failure_and_stop({MSG_HOLDING_ELSEWHERE}, shown);
}

void HeldThumbnails::list_earlier(const platform::Directory& root) {
    others_ = folders_in(disk_, root);
    std::vector<std::string> names = others_.value_or(std::vector<std::string>());
    // Newest first: a name two earlier tidies hold is carried from the
    // last one.
    std::sort(names.rbegin(), names.rend());
    const NameEscapes escapes = name_escapes_of(disk_, pic_);
    for (std::string& name : names) {
        platform::Result<platform::Directory> folder = open_holding_folder(disk_, root, name);
        if (!folder) {
            // What could not be looked into could not be carried either.
            if (!platform::is_not_there(folder.error())) {
                report_hold_not_deleted(root, name, folder.error());
                unopened_.push_back(std::move(name));
            }
            continue;
        }
        earlier_.push_back(
            std::make_unique<EarlierHold>(disk_, std::move(name), std::move(*folder), escapes));
        if (!earlier_.back()->names.complete()) {
            print(MSG_HOLD_NOT_DELETED, shown_in(root, earlier_.back()->name));
            earlier_.back()->keep = true;
        }
    }
}

const platform::Directory& HeldThumbnails::folder() const {
    if (!folder_) {
        QXTIDY_BUG("a holding folder asked for after it was rolled back");
    }
    return *folder_;
}

platform::Result<platform::Moved> HeldThumbnails::take_in(const std::string& name,
                                                          bool listed_as_file) {
    // A name tried once is not tried again: a failed move has named its
    // thumbnail already, and a file is counted once.
    if (!placed_.claim(name)) {
        return platform::Moved::not_there;
    }
    const platform::Result<platform::Moved> moved =
        moves_.move_into_own(pic_, name, folder(), listed_as_file);
    if (moved && *moved == platform::Moved::not_there) {
        placed_.give_up(name);
    } else if (moved && *moved == platform::Moved::moved) {
        ++moved_in_;
    }
    return moved;
}

platform::Result<platform::Moved> HeldThumbnails::carry_in(EarlierHold& from,
                                                           const std::string& name) {
    // Placed already, from pic or from a later tidy's folder.
    if (!placed_.claim(name)) {
        return platform::Moved::not_there;
    }
    const platform::Result<platform::Moved> moved =
        moves_.move_keeping(from.folder, name, folder(), from.names.lists_as_file(name));
    if (moved && *moved == platform::Moved::not_there) {
        placed_.give_up(name);
    } else if (moved && *moved == platform::Moved::moved) {
        from.carried_from = true;
        ++moved_in_;
    } else if (!moved || *moved == platform::Moved::name_taken) {
        from.keep = true;
    }
    return moved;
}

platform::Status HeldThumbnails::make_durable() {
    platform::Status synced = disk_.sync_directory(folder());
    for (const std::unique_ptr<EarlierHold>& hold : earlier_) {
        if (synced && hold->carried_from) {
            synced = disk_.sync_directory(hold->folder);
        }
    }
    return synced ? disk_.sync_directory(pic_) : synced;
}

KnownHolds HeldThumbnails::let_go_of_earlier() {
    KnownHolds known;
    known.kept = std::move(unopened_);
    for (const std::unique_ptr<EarlierHold>& hold : earlier_) {
        if (hold->keep) {
            known.kept.push_back(hold->name);
        }
    }
    earlier_.clear();
    known.thumbnails = moved_in_.load();
    known.others = std::move(others_);
    return known;
}

bool HeldThumbnails::roll_back() {
    // Closed first: Windows removes no folder held open.
    folder_.reset();
    return put_back(disk_, moves_, pic_, name_);
}

BroughtBack bring_back(platform::FileSystem& disk, ThumbnailMoves& moves,
                       const platform::Directory& pic, const std::string& name) {
    BroughtBack result;
    const platform::Result<platform::Directory> root =
        open_holding_folder(disk, pic, HOLDING_FOLDER);
    platform::Result<platform::Directory> opened =
        root ? open_holding_folder(disk, *root, name) : root.error();
    if (!opened) {
        result.unreadable = !platform::is_not_there(opened.error());
        if (result.unreadable) {
            result.reason = opened.error();
        }
        return result;
    }
    std::optional<platform::Directory> folder = std::move(*opened);
    const std::optional<std::vector<std::string>> held = files_in(disk, *folder);
    // What could not be listed stays held, with the record that names it.
    result.unreadable = !held;
    for (const std::string& thumbnail : held.value_or(std::vector<std::string>())) {
        const platform::Result<platform::Moved> moved =
            moves.move_keeping(*folder, thumbnail, pic, false);
        if (moved && *moved == platform::Moved::moved) {
            ++result.back;
        } else if (!moved || *moved == platform::Moved::name_taken) {
            ++result.kept;
            print(MSG_THUMBNAIL_STAYS_HELD, shown_in(*folder, thumbnail));
            if (!moved) {
                ++result.refused;
                print_reason({thumbnail, moved.error()});
            }
        }
    }
    // Closed first: Windows removes no folder held open.
    folder.reset();
    if (result.complete()) {
        static_cast<void>(disk.remove_directory_in(*root, name));
    }
    return result;
}

std::int32_t count_held(platform::FileSystem& disk, const platform::Directory& pic,
                        const std::string& name, bool report_each) {
    const platform::Result<platform::Directory> root = disk.open_directory_in(pic, HOLDING_FOLDER);
    const platform::Result<platform::Directory> folder =
        root ? disk.open_directory_in(*root, name) : root.error();
    if (!folder) {
        return 0;
    }
    std::int32_t count = 0;
    for (const std::string& thumbnail :
         files_in(disk, *folder).value_or(std::vector<std::string>())) {
        if (report_each) {
            print(MSG_DRY_RUN_THUMBNAIL_BACK, platform::argument_in_cp932(thumbnail));
        }
        ++count;
    }
    return count;
}
