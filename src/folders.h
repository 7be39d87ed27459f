// SPDX-License-Identifier: MIT
// Folders held open, so that the names inside are looked up, listed, moved
// and removed there and nowhere else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"
#include "result.h"
#include "system_error.h"

namespace platform {

// A directory held open, so that names are looked up inside it and nowhere else.
class Directory {
  public:
    Directory(File file, std::string path, std::string location = {})
        : file_(std::move(file)), path_(std::move(path)), location_(std::move(location)) {}
    const File& file() const { return file_; }
    // The name it was opened by, below its parent's for one opened inside
    // another, joined by '/': what messages call it.
    const std::string& path() const { return path_; }
    // Where the system is asked for the names inside, found once when the
    // directory is opened: its full path on Windows; empty on POSIX, which
    // looks names up relative to the handle.
    const std::string& location() const { return location_; }

  private:
    File file_;
    std::string path_;
    std::string location_;
};

// The directory a call opened, for a caller that needs not know why one
// could not be.
inline std::optional<Directory> opened(Result<Directory> directory) {
    if (!directory) {
        return std::nullopt;
    }
    return std::move(*directory);
}

enum class NameKind { not_a_directory, directory, link, unknown };

enum class Probe { present, missing, uncertain };

// What a look at a name found: something other than a directory, or a
// directory. A look that fails says why; the caller decides what that means.
enum class Looked { file, directory };

enum class Removal { removed, not_there };

enum class Moved { moved, not_there, name_taken };

// What making a folder found: made, or something already there by its name.
enum class Made { made, exists };

// True where a folder lets a group in by its mode bits (POSIX), so that
// one this user may not open is shared by a chmod of its owner; false where
// a folder inherits its parent's ACL (Windows).
extern const bool folders_share_by_mode;

// Whether a folder lets its group in as a folder made beside it now would:
// `not_shared` where it does not and only its owner (another user) or root
// can change that.
enum class Sharing { shared, not_shared };

// Everything the tool does with folders and the names inside them, behind
// one interface: the disk's folders in a run, folders kept in memory in the
// tests of the logic above it.
class Folders {
  public:
    virtual ~Folders() = default;

    // Opens a directory that can be searched.
    virtual Result<Directory> open_directory(const char* name) = 0;

    // Opens the folder `name` inside `parent`, without following a link.
    virtual Result<Directory> open_directory_in(const Directory& parent,
                                                const std::string& name) = 0;

    // Calls `each` once for every name in `directory` but "." and "..", as
    // the system spells it (its bytes on POSIX, UTF-8 on Windows; empty for
    // a name that cannot be carried so), with what the listing says it
    // names: a link (which may lead anywhere, or nowhere), or unknown where
    // the file system gives no type. Fails when the listing failed part way.
    virtual Status list_names(
        const Directory& directory,
        const std::function<void(std::string_view name, NameKind kind)>& each) = 0;

    // The type of the file system `directory` lies on, as the system names
    // its mounts ("ext4", "fuse.smbnetfs"): on POSIX the type in
    // /proc/self/mountinfo of the mount of its device; empty where that
    // cannot be read, and always on Windows, which reaches a share through
    // its own client.
    virtual std::string file_system_type(const Directory& directory) = 0;

    // Whether `directory` lies on a disk of this computer, in a file system
    // the kernel keeps itself (ext2/3/4, xfs, btrfs, tmpfs, vfat, exfat by
    // statfs on Linux; NTFS on a drive that is no share on Windows): there
    // every run that reaches a file is on this computer, and its local lock
    // proves something. False for anything else and where it cannot be told.
    virtual bool on_local_disk(const Directory& directory) = 0;

    // Whether `reading` names something other than a directory that can be
    // opened for reading. On Windows the name is looked up as the Win32
    // layer would find it, without trailing dots or spaces.
    virtual Result<Looked> probe_file(const Directory& directory, const std::string& reading) = 0;

    // Whether `path`, names joined by path_separators, names something other
    // than a directory below `directory`, looked up without opening it (as
    // Win32 would find it on Windows). The caller makes sure that the path
    // does not lead out of the directory (file_names.h's leaves_directory).
    virtual Result<Looked> look_up_path(const Directory& directory, const std::string& path) = 0;

    // Removes the file `reading` inside `directory`; never a directory,
    // never anything outside it.
    virtual Result<Removal> remove_file_in(const Directory& directory,
                                           const std::string& reading) = 0;

    // Whether files can be removed from `directory` at all: refused where
    // this user may not (POSIX) or its file system is read-only. A single
    // file that refuses is remove_file_in's to report.
    virtual Status may_remove_in(const Directory& directory) = 0;

    // Whether `reading` names something inside `directory` that
    // remove_file_in would remove: anything but a directory.
    virtual bool file_exists_in(const Directory& directory, const std::string& reading) = 0;

    // --- Folders inside folders: where a tidy holds the thumbnails it takes
    // out of pic until the next tidy.

    // Makes the folder `name` inside `parent`, as a file made there would
    // be made (POSIX: mode 0777, so that the umask, a default ACL and a
    // setgid bit of `parent` apply): `exists` where something already has
    // that name. With `hidden`, Windows is also told to hide it (on POSIX a
    // name that begins with '.' is hidden already).
    virtual Result<Made> make_directory_in(const Directory& parent, const std::string& name,
                                           bool hidden) = 0;

    // Gives the file `name` in `from` the name `new_name` in `to`, a folder
    // on the same volume, in one step; never over anything that has that
    // name (`name_taken`), never a directory. With `listed_as_file`, a
    // listing of `from` just showed `name` as no directory, so it is not
    // looked at again before the move (on a share that look is a round
    // trip).
    virtual Result<Moved> move_file(const Directory& from, const std::string& name,
                                    const Directory& to, const std::string& new_name,
                                    bool listed_as_file) = 0;

    // Gives `folder`, inside `parent`, the group bits of `parent` where it
    // lacks them, never wider than `parent`: so a folder just made, or one
    // an earlier version made for its maker alone, lets in every member of
    // a group that shares the collection. Only a folder this user owns is
    // changed; another's that lacks them is `not_shared`. Windows changes
    // nothing: a folder made there inherits its parent's ACL.
    virtual Result<Sharing> share_like_parent(const Directory& parent, const Directory& folder) = 0;

    // Removes the empty folder `name` inside `parent`; done also when
    // nothing had the name.
    virtual Status remove_directory_in(const Directory& parent, const std::string& name) = 0;

    // Makes the names made, removed and moved in `directory` durable.
    virtual Status sync_directory(const Directory& directory) = 0;

    // move_file, where a move the system answered failed but did all the
    // same (a share that lost its reply) is a move: `name` is not there in
    // `from` any more and `to` has `new_name`. Looked at only after a
    // failure.
    Result<Moved> move_file_as_found(const Directory& from, const std::string& name,
                                     const Directory& to, const std::string& new_name,
                                     bool listed_as_file) {
        Result<Moved> moved = move_file(from, name, to, new_name, listed_as_file);
        if (moved) {
            return moved;
        }
        const Result<Looked> left = look_up_path(from, name);
        if (!left && is_not_there(left.error()) && file_exists_in(to, new_name)) {
            return Moved::moved;
        }
        return moved;
    }
};

}  // namespace platform
