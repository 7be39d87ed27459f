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

#define SEAM_METHOD(result, name, parameters) virtual result name parameters = 0;
#include "folders.def"
#undef SEAM_METHOD
};

}  // namespace platform
