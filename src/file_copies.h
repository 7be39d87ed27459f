// SPDX-License-Identifier: MIT
// A new file made in the place of another (the list's new version, its
// backup's copy): created like it, given its permissions, attributes and
// owner, and what keeps this user from replacing the old one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "result.h"
#include "system_error.h"

namespace platform {

// Creates `name` afresh for writing (a stale file of that name is replaced,
// never written through), readable by its owner alone until it is given
// the permission bits of `like` when given: exactly, or narrower where
// `like` has an access control list, which copy_extended_attributes then
// gives. An access control list the folder's default gave the new file is
// removed first: the file has none but the one copied. A file system that
// keeps no modes is no failure. Made like `like`, the file carries what was
// read of `like` and a look at itself after its mode was given (MadeLike),
// which the calls below that are handed both take instead of asking again.
Result<File> create_fresh(const char* name, const File* like);

// Creates `name` for writing as create_fresh does, but only where nothing
// has that name: whatever is there is left alone.
Result<File> create_new(const char* name, const File* like);

// Creates the record `name` for writing, only where nothing has that name,
// as any file made in its folder is made (POSIX: mode 0666, so that the
// umask and a default ACL apply): a record holds nothing private, and every
// member of a group that shares the collection reads it and puts another
// in its place.
Result<File> create_record(const char* name);

// The permission bits `file`, made like `like` by create_fresh or
// create_new and given its attributes and owner, is to have: the ones
// create_new asked, with the group's as an access control list kept gives
// them back and as copy_owner takes them away. Nothing where they cannot
// be read, and always on Windows, which keeps no modes.
std::optional<std::uint32_t> mode_asked(const File& file, const File& like);

// The permission bits `file` has, as the system reads them back: as its
// open saw them where it looked (a file opened by name again to read its
// mode back), else now; nothing where it cannot tell, and always on Windows.
std::optional<std::uint32_t> mode_of(const File& file);

// Why a run of this user could not replace `path`, the open `file`, by a
// rename beside it, as the system answers before anything is changed.
enum class ListRefusal {
    none,
    // No write access for this user (faccessat W_OK with the effective ids;
    // on Windows an open for writing is refused: read-only, or the ACL).
    not_writable,
    // The immutable or append-only flag (chattr +i, +a); no refusal where
    // the file system has no such flags.
    unchangeable,
    // Another user's file in a sticky folder that is not this user's either.
    sticky_folder,
};
ListRefusal replacement_refused(const File& file, const std::string& path);

// Whether a rename over `name` could work: nothing there, or a file that is
// no directory (and on Windows not read-only); else why not.
Status can_be_replaced(const char* name);

// What of a file's permissions or other attributes could not be kept.
struct NotKept {
    std::string what;
    SystemError error;
};

// Gives `file` the extended attributes of `like`, its access control list
// (system.posix_acl_access) first among them, as far as the system allows;
// returns those it could not keep. On Windows, where create_new has given
// the attributes, the list's DACL with its protection ("DACL").
std::vector<NotKept> copy_extended_attributes(const File& file, const File& like);

// What copy_owner could not keep, and why (the last call that failed).
struct OwnerKept {
    bool owner = true;
    bool group = true;
    // The group's permission bits, cleared since they would have given
    // another group what the list's own had.
    bool group_access_removed = false;
    SystemError error;
};

// Gives `file` the owner and the group of `like`, each where the process
// may (the owner as root, the group also as a member of it; a no-op where
// they are the same already, and on Windows). Where the group cannot be
// kept, its permission bits are cleared. Called once the mode and the
// access control list are given, which it may narrow.
OwnerKept copy_owner(const File& file, const File& like);

// The path of the file that replacing `name` must replace: `name` itself,
// or the file it leads to when it is a symbolic link (every link followed),
// so that the link stays; the error when the link leads nowhere.
Result<std::string> replaced_path(const char* name);

// The calls above, behind one interface as Files is, for the commit.
class FileCopies {
  public:
    virtual ~FileCopies() = default;

#define PLATFORM_CALL(result, name, parameters, arguments) virtual result name parameters = 0;
#include "file_copies.def"
#undef PLATFORM_CALL
};

}  // namespace platform
