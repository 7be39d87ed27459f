// SPDX-License-Identifier: MIT
// Files by name: opened, read, written, synced, replaced and removed, the
// same way on every platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "result.h"
#include "system_error.h"

namespace platform {

// True where text files end their lines with CR LF (Windows). The list and
// the line-number file follow the platform's text rules, applied by the
// tool itself so that no byte is lost to a C runtime's text mode.
extern const bool text_files_use_crlf;

class Files;

// Identifies which file an open handle refers to, so that the passes over the
// list can tell whether the name still names the same contents.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // The modification time as the system keeps it, in two parts so that no
    // date overflows: seconds and nanoseconds on POSIX; on Windows the
    // FILETIME's 100 ns ticks split into seconds and the ticks left over.
    std::int64_t modified_seconds = 0;
    std::int64_t modified_fraction = 0;
    // The upper half of a 128-bit file number (ReFS); 0 elsewhere.
    std::uint64_t inode_high = 0;
    // When the file's contents or its metadata last changed (st_ctim; the
    // ChangeTime on Windows), in the same two parts: a rewrite in place that
    // keeps the size and puts the modification time back still moves it.
    std::int64_t changed_seconds = 0;
    std::int64_t changed_fraction = 0;
    bool operator==(const FileIdentity&) const = default;

    // The same file with the same contents, whatever befell its metadata
    // since: a link of the run's own changes the change time.
    bool same_contents(const FileIdentity& other) const {
        return same_file(other) && size == other.size &&
               modified_seconds == other.modified_seconds &&
               modified_fraction == other.modified_fraction;
    }

    // Whether both name one file, whatever its contents.
    bool same_file(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && inode_high == other.inode_high;
    }
};

// Who owns a file and its permission bits (st_mode's lowest 12), as POSIX
// keeps them; Windows keeps neither so.
struct FileAccess {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// What creating a file like another (file_copies.h) read of the other and
// saw of the new file, handed on to the steps that give it the rest, so that
// none of them asks again: on a share each question is a round trip.
struct MadeLike {
    // The permission bits the new file was asked to be made with.
    std::uint32_t mode = 0;
    // The new file's owner, group and mode as its creation left them.
    FileAccess made;
    // The other file's access control list as the system gave it then; none
    // where it gave none, `access_list_error` saying why.
    std::optional<std::string> access_list;
    SystemError access_list_error;
};

// An open file, closed when the owner goes away. Closing a written file must
// be checked by the caller through close_checked before it is trusted. A
// file opened by the platform has no opener; one opened by another Files
// (files kept in memory) is closed by it, so that its handle never reaches
// the system.
class File {
  public:
    // -1 on POSIX, INVALID_HANDLE_VALUE on Windows: the same bits.
    static constexpr std::intptr_t NO_HANDLE = -1;

    explicit File(std::intptr_t handle, Files* opener = nullptr)
        : handle_(handle), opener_(opener) {}
    File(File&& other) noexcept
        : handle_(other.release()),
          opener_(other.opener_),
          seen_at_open_(other.seen_at_open_),
          access_at_open_(other.access_at_open_),
          names_at_open_(other.names_at_open_),
          made_like_(std::move(other.made_like_)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            File old(handle_, opener_);
            opener_ = other.opener_;
            seen_at_open_ = other.seen_at_open_;
            access_at_open_ = other.access_at_open_;
            names_at_open_ = other.names_at_open_;
            made_like_ = std::move(other.made_like_);
            handle_ = other.release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    std::intptr_t handle() const { return handle_; }
    std::intptr_t release() {
        std::intptr_t handle = handle_;
        handle_ = NO_HANDLE;
        return handle;
    }
    // Null for a file the platform opened.
    Files* opener() const { return opener_; }

    // The identity the platform saw as it opened the file, where it looked
    // at the file then: a caller asking for the identity at open needs no
    // second look (on a share, a round trip). See identity_at_open.
    // Its owner and mode seen in that same look, for the new files made like
    // it (file_copies.h) and a mode read back; and how many names it had
    // then, which a name the run gave it or took from it since leaves as it
    // was: name_count counts them now.
    const std::optional<FileIdentity>& seen_at_open() const { return seen_at_open_; }
    const std::optional<FileAccess>& access_at_open() const { return access_at_open_; }
    const std::optional<std::uint32_t>& names_at_open() const { return names_at_open_; }
    void note_seen_at_open(const FileIdentity& seen, const FileAccess& access,
                           std::uint32_t names) {
        seen_at_open_ = seen;
        access_at_open_ = access;
        names_at_open_ = names;
    }

    // A file made like another: what its creation learned (MadeLike), and
    // its identity in the look that ended the creation, after its last
    // change there.
    const std::optional<MadeLike>& made_like() const { return made_like_; }
    void note_made_like(const FileIdentity& seen, MadeLike made) {
        seen_at_open_ = seen;
        made_like_ = std::move(made);
    }

  private:
    std::intptr_t handle_;
    Files* opener_;
    std::optional<FileIdentity> seen_at_open_;
    std::optional<FileAccess> access_at_open_;
    std::optional<std::uint32_t> names_at_open_;
    std::optional<MadeLike> made_like_;
};

// Opens an existing regular file for reading, without waiting; a directory,
// a FIFO or a device is refused with code 0.
Result<File> open_for_reading(const char* name);

// The path of `name` in the directory that holds `path`.
std::string path_beside(const std::string& path, std::string_view name);

// Reads up to `size` bytes; 0 at the end of the file.
Result<std::size_t> read_some(const File& file, char* buffer, std::size_t size);
Status write_all(const File& file, const char* data, std::size_t size);
Status sync(const File& file);
Status close_checked(File& file);
Result<FileIdentity> identity(const File& file);

// How many names the open file has (its hard links, the one it was opened
// by included); 1 where that cannot be told.
std::uint32_t name_count(const File& file);

// A replacement that was made; not `durable` where the directory that holds
// it could not be synced, so that a power cut could yet undo it.
struct Replaced {
    Status durable;
};

// Puts `from` in the place of `to` (beside it) in one step: afterwards `to`
// holds either its old contents or all of `from`, whatever happens in
// between. Then the directory that holds them is synced.
Result<Replaced> replace_file(const char* from, const char* to);

// Removes one file by its exact name; done also when nothing had it. A file
// that answers busy, as one just closed on a share mounted through FUSE
// may, is tried again for up to a quarter of a second.
Status remove_file(const char* name);

// Whether anything has the name `name`, or the system could not tell.
bool name_taken(const char* name);

enum class Linked { linked, unsupported };

// Gives the file `existing` the further name `name` (a hard link): the same
// file, not a copy. `unsupported` where the file system has no hard links
// or refuses one to this file.
Result<Linked> link_file(const char* existing, const char* name);

// When the file `name` was last written, looked up without opening it and
// without following a link.
Result<std::chrono::system_clock::time_point> modified_time(const char* name);

// The clock that modified_time is compared with.
inline std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::now();
}

// Opens the existing regular file `name` for writing at its start, neither
// emptying it nor following a link.
Result<File> open_for_writing(const char* name);

// The calls above, behind one interface, as the logic makes them: the
// disk's in a run, files kept in memory in the tests of the commit and its
// recovery. Each answers as the function of its name does.
class Files {
  public:
    virtual ~Files() = default;

#define PLATFORM_CALL(result, name, parameters, arguments) virtual result name parameters = 0;
#include "files.def"
#undef PLATFORM_CALL

    // The identity of `file` as it was opened: what the platform saw then,
    // where it looked, else a look now.
    Result<FileIdentity> identity_at_open(const File& file) {
        if (file.seen_at_open()) {
            return *file.seen_at_open();
        }
        return identity(file);
    }

    // The identity of the file that `name` names now.
    Result<FileIdentity> identity_at(const char* name) {
        const Result<File> file = open_for_reading(name);
        if (!file) {
            return file.error();
        }
        return identity_at_open(*file);
    }
};

// Closes a handle the platform opened, without a check: for a File that
// goes away unchecked.
void close_handle(std::intptr_t handle);

// A file the memory side of the tests opened goes back to it; any other is
// the platform's.
inline File::~File() {
    if (handle_ == NO_HANDLE) {
        return;
    }
    if (opener_) {
        static_cast<void>(opener_->close_checked(*this));
        return;
    }
    close_handle(handle_);
}

}  // namespace platform
