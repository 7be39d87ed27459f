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

// How a move treats a name that something has where the file goes.
enum class Replacing {
    // Never replaced, in the one call that says so (RENAME_NOREPLACE on
    // POSIX; MoveFileExW without replacing on Windows). A file system
    // without that call refuses it (see no_replace_refusal).
    never,
    // Never replaced, by what a file system that refuses `never` offers: a
    // hard link, then the old name removed; without hard links, a look and
    // then the rename, which only the collection's lock keeps safe.
    never_without_flag,
    // One plain rename, which replaces whatever has the name: only into a
    // folder whose names the caller keeps account of.
    plain,
};

// What making a folder found: made, or something already there by its name.
enum class Made { made, exists };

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

    // Makes the folder `name` inside `parent`: `exists` where something
    // already has that name. With `hidden`, Windows is also told to hide it
    // (on POSIX a name that begins with '.' is hidden already).
    virtual Result<Made> make_directory_in(const Directory& parent, const std::string& name,
                                           bool hidden) = 0;

    // Gives the file `name` in `from` the name `new_name` in `to`, a folder
    // on the same volume, in one step, never a directory, as `replacing`
    // says; `name_taken` where something has the name and the move does not
    // replace it. With `listed_as_file`, a listing of `from` just showed
    // `name` as no directory, so it is not looked at again before the move
    // (on a share that look is a round trip). A name no file can have in
    // `to` is a failure like any other: the caller knows whether a listing
    // showed it.
    virtual Result<Moved> move_file(const Directory& from, const std::string& name,
                                    const Directory& to, const std::string& new_name,
                                    bool listed_as_file, Replacing replacing) = 0;

    // Removes the empty folder `name` inside `parent`; done also when
    // nothing had the name.
    virtual Status remove_directory_in(const Directory& parent, const std::string& name) = 0;

    // Whether `a` and `b` lie on one device (volume), where a file moves
    // from one to the other in one step; true where that cannot be told: a
    // move across then fails, and says so.
    virtual bool on_one_device(const Directory& a, const Directory& b) = 0;

    // Makes the names made, removed and moved in `directory` durable.
    virtual Status sync_directory(const Directory& directory) = 0;
};

}  // namespace platform
