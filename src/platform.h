// SPDX-License-Identifier: MIT
// The one seam between qxtidy and the operating system. Everything that differs
// between Windows and POSIX lives behind these declarations; the rest of the
// tool is written once against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True where text files end their lines with CR LF (Windows). The list and
// the line-number file follow the platform's text rules, applied by the
// tool itself so that no byte is lost to a C runtime's text mode.
extern const bool text_files_use_crlf;

// An open file, closed when the owner goes away. Closing a written file must
// be checked by the caller through close_checked before it is trusted.
class File {
  public:
    // -1 on POSIX, INVALID_HANDLE_VALUE on Windows: the same bits.
    static constexpr std::intptr_t NO_HANDLE = -1;

    explicit File(std::intptr_t handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            File old(handle_);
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

  private:
    std::intptr_t handle_;
};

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
    bool operator==(const FileIdentity&) const = default;

    // Whether both name one file, whatever its contents.
    bool same_file(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Why a call of this seam failed, as the system said it: errno on POSIX,
// GetLastError() on Windows. 0 when no system call failed and the seam
// itself refused: a name that is no regular file, where one must be read.
struct SystemError {
    std::uint32_t code = 0;
};

// The error of the call of this seam that just failed on this thread; to be
// taken before anything else can call the system.
SystemError last_error();

// The system's own words for `error`, in the user's language where the
// system has them, as CP932 bytes for the console; empty for code 0.
std::string error_text(SystemError error);

// Opens an existing regular file for reading, without waiting; nothing for a
// directory, a FIFO, a device (code 0) or a file that cannot be opened.
std::optional<File> open_for_reading(const char* name);

// Creates `name` afresh for writing (a stale file of that name is replaced,
// never written through), with the permission bits of `like` when given.
std::optional<File> create_fresh(const char* name, const File* like);

// Gives `file` the owner and group of `like` where the process may (as
// root; a no-op where they are the same already, and on Windows). False
// when it could not.
bool copy_owner(const File& file, const File& like);

// The path of the file that replacing `name` must replace: `name` itself,
// or the file it leads to when it is a symbolic link (every link followed),
// so that the link stays. Nothing when the link leads nowhere.
std::optional<std::string> replaced_path(const char* name);

// The path of `name` in the directory that holds `path`.
std::string path_beside(const std::string& path, std::string_view name);

// Reads up to `size` bytes; 0 at the end of the file, -1 on an error.
std::ptrdiff_t read_some(const File& file, char* buffer, std::size_t size);
bool write_all(const File& file, const char* data, std::size_t size);
bool sync(const File& file);
bool close_checked(File& file);
std::optional<FileIdentity> identity(const File& file);

enum class ReplaceResult { replaced, not_replaced, replaced_not_durable };

// Puts `from` in the place of `to` (beside it) in one step: afterwards `to`
// holds either its old contents or all of `from`, whatever happens in
// between. Then the directory that holds them is synced.
ReplaceResult replace_file(const char* from, const char* to);

// Removes one file by its exact name; the result does not matter to callers.
void remove_file(const char* name);

enum class LinkResult { linked, unsupported, failed };

// Gives the file `existing` the further name `name` (a hard link): the same
// file, not a copy. `unsupported` where the file system has no hard links
// or refuses one to this file; after `failed`, last_error() says why.
LinkResult link_file(const char* existing, const char* name);

// A directory held open, so that names are looked up inside it and nowhere else.
class Directory {
  public:
    explicit Directory(File file, std::string location = {})
        : file_(std::move(file)), location_(std::move(location)) {}
    const File& file() const { return file_; }
    // Where the system is asked for the names inside, found once when the
    // directory is opened: its full path on Windows; empty on POSIX, which
    // looks names up relative to the handle.
    const std::string& location() const { return location_; }

  private:
    File file_;
    std::string location_;
};

// Opens a directory that can be searched; nothing otherwise.
std::optional<Directory> open_directory(const char* name);

// Whether the last failure was that the name is not there at all.
bool is_not_there(SystemError error);

// Whether an entry name can only name a file directly inside a directory.
bool is_plain_name(std::string_view stored_name);

// The spellings under which an entry name (CP932 bytes, as stored in the
// list) may be found on disk, the stored one first, without repeats.
std::vector<std::string> name_readings(std::string_view stored_name);

// The stored name's CP932 bytes as UTF-8; nothing where they are no CP932.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

// UTF-8 text (the tool's own messages) as CP932 bytes; '?' for a character
// that CP932 lacks.
std::string utf8_to_cp932(std::string_view utf8);

enum class NameKind { not_a_directory, directory, unknown };

// Calls `each` once for every name in `directory` but "." and "..", as the
// system spells it (its bytes on POSIX, UTF-8 on Windows; empty for a name
// that cannot be carried so), with what the listing says it names: unknown
// for a link and where the file system gives no type. False when the
// listing failed part way.
bool list_names(const Directory& directory,
                const std::function<void(std::string_view name, NameKind kind)>& each);

enum class Probe { present, missing, uncertain };

// Whether `reading` names something other than a directory that can be
// opened for reading; uncertain when the system could not tell.
Probe probe_file(const Directory& directory, const std::string& reading);

enum class Removal { removed, not_there, failed };

// The spellings under which a name that holds a path (sub/x.flv) may be
// found below a directory, as name_readings gives them for a plain name.
std::vector<std::string> path_readings(std::string_view stored_name);

// Whether `path`, names joined by '/' (or '\\' on Windows), names something
// other than a directory below `directory`, looked up without opening it.
// A path that would leave the directory (a root, "..", a drive or a stream)
// is missing without a look.
Probe look_up_path(const Directory& directory, const std::string& path);

// Removes the file `reading` inside `directory`; never a directory, never
// anything outside it. After `failed`, last_error() says why.
Removal remove_file_in(const Directory& directory, const std::string& reading);

// Whether `reading` names something inside `directory` that remove_file_in
// would remove: anything but a directory.
bool file_exists_in(const Directory& directory, const std::string& reading);

// --- The command line, the working directory and the console window.

// The arguments after the program's name: on POSIX the bytes as given; on
// Windows read from the wide command line, where every Unicode character
// arrives, and carried as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The spelling of --help that the platform's own tools take: "/?" on
// Windows; none (empty) on POSIX.
extern const std::string_view native_help_switch;

// Makes the folder `path`, an argument as command_line_arguments gives it,
// the working directory; false if it cannot be entered.
bool change_directory(const std::string& path);

// An argument as a message shows it among CP932 bytes: on POSIX the bytes as
// given; on Windows converted, with '?' for each character CP932 lacks. Only
// for display: what is opened is always the argument itself.
std::string argument_in_cp932(const std::string& argument);

// When the console window would close as the process ends, before anyone
// could read it (on Windows, started from Explorer), shows `prompt` and waits
// for a key; otherwise does nothing.
void hold_console_window(std::string_view prompt);

// --- End of the command line.

// Writes the bytes to standard output or standard error, as they are.
void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

// Ends the process with `status` after the standard streams are flushed.
[[noreturn]] void exit_process(int status);

// --- Spelling keys: the Unicode steps of spelling_key.cpp, done by the
// system's library (utf8proc on POSIX, the Win32 API on Windows).

using CodePointMap = char32_t (*)(char32_t);

// `utf8` with each code point put through `unify`, then in Unicode NFC, then
// case-folded, as UTF-8; nothing when `utf8` is not valid UTF-8 or the
// library cannot normalize it. The fold is Unicode case folding on POSIX; on
// Windows the invariant locale's upper case, as Windows matches file names,
// with A-Z then written as a-z. Safe to call from several threads at once.
std::optional<std::string> normalized_folded(std::string_view utf8, CodePointMap unify);

// --- End of spelling keys.

}  // namespace platform
