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
// never written through), readable by its owner alone until it is given
// the permission bits of `like` when given: exactly, or narrower where
// `like` has an access control list, which copy_extended_attributes then
// gives. An access control list the folder's default gave the new file is
// removed first: the file has none but the one copied. A file system that
// keeps no modes is no failure.
std::optional<File> create_fresh(const char* name, const File* like);

// Creates `name` for writing as create_fresh does, but only where nothing
// has that name: whatever is there is left alone.
std::optional<File> create_new(const char* name, const File* like);

// The permission bits `file`, made like `like` by create_fresh or
// create_new and given its attributes and owner, is to have: the ones
// create_new asked, with the group's as an access control list kept gives
// them back and as copy_owner takes them away. Nothing where they cannot
// be read, and always on Windows, which keeps no modes.
std::optional<std::uint32_t> mode_asked(const File& file, const File& like);

// The permission bits `file` has, as the system reads them back; nothing
// where it cannot tell, and always on Windows.
std::optional<std::uint32_t> mode_of(const File& file);

// A number no other running process has, for names no other run makes.
std::uint64_t process_number();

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
// no directory (and on Windows not read-only). After false, last_error()
// says why.
bool can_be_replaced(const char* name);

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

// Whether the open file has names besides the one it was opened by (hard
// links); false where that cannot be told.
bool has_other_names(const File& file);

enum class ReplaceResult { replaced, not_replaced, replaced_not_durable };

// Puts `from` in the place of `to` (beside it) in one step: afterwards `to`
// holds either its old contents or all of `from`, whatever happens in
// between. Then the directory that holds them is synced.
ReplaceResult replace_file(const char* from, const char* to);

// Removes one file by its exact name; true when the name is gone, also when
// nothing had it. A file that answers busy, as one just closed on a share
// mounted through FUSE may, is tried again for up to a quarter of a second.
bool remove_file(const char* name);

// Whether anything has the name `name`, or the system could not tell.
bool name_taken(const char* name);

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

// Whether a failed look at a name says that nothing is there by that name:
// ENOENT and ENOTDIR on POSIX; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND and
// ERROR_INVALID_NAME (a name Windows cannot hold) on Windows. Every other
// failure says nothing about the name.
bool is_not_there(SystemError error);

// Whether a failed look says that another program holds the file open (a
// sharing violation on Windows): it is there.
bool is_held_open(SystemError error);

// Access denied, as the system says it: the reason given for a path that is
// not looked up, since it would lead out of its directory.
extern const SystemError access_denied;

// --- How the system spells names, for file_names.cpp.

// Whether the system names files by their bytes (POSIX), so that the
// stored bytes are a spelling of their own, rather than by characters
// (Windows, UTF-16), each spelling then a reading of the bytes as text.
extern const bool names_are_bytes;

// The characters that separate the names of a path: "/"; "\\" and "/" on
// Windows.
extern const std::string_view path_separators;

// The characters no plain file name may hold: the separators and NUL, and on
// Windows ':' (a drive or a stream).
extern const std::string_view path_syntax;

// The stored name's CP932 bytes as UTF-8; nothing where they are no CP932.
std::optional<std::string> cp932_to_utf8(std::string_view bytes);

// The readings of a stored name as text, as UTF-8, without repeats: as
// CP932 (the list's own), and on Windows as the ANSI code page too where
// that is another one. A reading that cannot be carried is left out.
std::vector<std::string> text_readings(std::string_view stored_name);

// Whether `bytes` are valid UTF-8.
bool is_utf8(std::string_view bytes);

// UTF-8 text (the tool's own messages) as CP932 bytes; '?' for a character
// that CP932 lacks.
std::string utf8_to_cp932(std::string_view utf8);

// --- End of spellings.

enum class NameKind { not_a_directory, directory, link, unknown };

// Calls `each` once for every name in `directory` but "." and "..", as the
// system spells it (its bytes on POSIX, UTF-8 on Windows; empty for a name
// that cannot be carried so), with what the listing says it names: a link
// (which may lead anywhere, or nowhere), or unknown where the file system
// gives no type. False when the listing failed part way.
bool list_names(const Directory& directory,
                const std::function<void(std::string_view name, NameKind kind)>& each);

// The type of the file system `directory` lies on, as the system names its
// mounts ("ext4", "fuse.smbnetfs"): on POSIX the type in
// /proc/self/mountinfo of the mount of its device; empty where that cannot
// be read, and always on Windows, which reaches a share through its own
// client.
std::string file_system_type(const Directory& directory);

enum class Probe { present, missing, uncertain };

// What a look at a name found: something other than a directory, a
// directory, or nothing that can be told (after `failed`, last_error() says
// why; the caller decides what that means).
enum class Looked { file, directory, failed };

// Whether `reading` names something other than a directory that can be
// opened for reading. On Windows the name is looked up as the Win32 layer
// would find it, without trailing dots or spaces.
Looked probe_file(const Directory& directory, const std::string& reading);

enum class Removal { removed, not_there, failed };

// Whether `path`, names joined by path_separators, names something other
// than a directory below `directory`, looked up without opening it (as
// Win32 would find it on Windows). The caller makes sure that the path does
// not lead out of the directory (file_names.h's leaves_directory).
Looked look_up_path(const Directory& directory, const std::string& path);

// Removes the file `reading` inside `directory`; never a directory, never
// anything outside it. After `failed`, last_error() says why.
Removal remove_file_in(const Directory& directory, const std::string& reading);

// Whether files can be removed from `directory` at all: false where this
// user may not (POSIX) or its file system is read-only; last_error() then
// says why. A single file that refuses is remove_file_in's to report.
bool may_remove_in(const Directory& directory);

// Whether `reading` names something inside `directory` that remove_file_in
// would remove: anything but a directory.
bool file_exists_in(const Directory& directory, const std::string& reading);

// --- Folders inside folders: where a tidy holds the thumbnails it takes out
// of pic until the next tidy.

enum class Made { made, exists, failed };

// Makes the folder `name` inside `parent`: `exists` where something already
// has that name. With `hidden`, Windows is also told to hide it (on POSIX a
// name that begins with '.' is hidden already).
Made make_directory_in(const Directory& parent, const std::string& name, bool hidden);

// Opens the folder `name` inside `parent`, without following a link.
std::optional<Directory> open_directory_in(const Directory& parent, const std::string& name);

enum class Moved { moved, not_there, name_taken, failed };

// Gives the file `name` in `from` the name `new_name` in `to`, a folder on
// the same volume, in one step; never over anything that has that name
// (`name_taken`), never a directory. With `listed_as_file`, a listing of
// `from` just showed `name` as no directory, so it is not looked at again
// before the move (on a share that look is a round trip). After `failed`,
// last_error() says why.
Moved move_file(const Directory& from, const std::string& name, const Directory& to,
                const std::string& new_name, bool listed_as_file);

// Whether a failed move says that the name cannot be had where it was to
// go (another volume, a path too long there), rather than that the system
// failed: the file can then only be removed, not held.
bool cannot_be_moved_there(SystemError error);

// Removes the empty folder `name` inside `parent`; true when it is gone, also
// when nothing had the name.
bool remove_directory_in(const Directory& parent, const std::string& name);

// Makes the names made, removed and moved in `directory` durable.
bool sync_directory(const Directory& directory);

enum class LockResult { locked, taken, unsupported, failed };

// Creates the lock file `name` holding `contents`, written and synced, only
// where nothing has that name (O_EXCL, CREATE_NEW): on a share the server
// decides that for every client. Where the system can, the file is written
// before it has the name (O_TMPFILE, then a link), so that no run ever finds
// it cut short. Locked for this process alone for as long as `file` stays
// open, in a way the system releases however the process ends: flock on
// POSIX, which reaches only the processes of this computer on a share; on
// Windows a handle that shares nothing, which the server keeps for every
// client. `exists` where something has the name; after `failed`,
// last_error() says why, and nothing has been made.
Made create_locked(const char* name, std::string_view contents, std::optional<File>& file);

// Opens the existing lock file `name` for reading only (a share may open no
// existing file for writing, gvfs) and locks it: `exclusive`ly, to take over
// a lock left by a run that is gone, or shared, for a run that only reads.
// `taken` when another process holds it; `unsupported` where the file system
// keeps no locks, the file then still open; after `failed`, last_error()
// says why: is_not_there when the name went in between.
LockResult open_locked(const char* name, bool exclusive, std::optional<File>& file);

// Removes `name`, the file that `file` holds locked, and closes `file`: the
// name goes while the lock still holds, so that no run locks a file about
// to lose its name. Where a file held open cannot be removed (a Samba
// share), it is removed once closed, tried again while it answers busy, as
// remove_file does. False when the name stays.
bool remove_locked(const char* name, File& file);

// Opens the existing regular file `name` for writing at its start, neither
// emptying it nor following a link.
std::optional<File> open_for_writing(const char* name);

// --- What a run's lock records of it; each is empty where the system
// keeps none.

// The system's identity of this computer: /etc/machine-id (or the one of
// D-Bus); the MachineGuid of the registry on Windows.
std::string machine_id();
// The identity of this boot: /proc/sys/kernel/random/boot_id; on Windows
// the time of the boot, to the minute.
std::string boot_id();
// This computer's name, as UTF-8.
std::string host_name();
// What a look at a process found: whether it runs, and when it started as
// the system counts it (since the boot on POSIX); empty where that cannot
// be told.
struct ProcessSeen {
    bool alive = true;
    std::string start;
};
// What a look at the process `number` of this computer finds.
ProcessSeen look_at_process(std::uint64_t number);

// --- The command line, the working directory and the console window.

// The arguments after the program's name: on POSIX the bytes as given; on
// Windows read from the wide command line, where every Unicode character
// arrives, and carried as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The switch character of the platform's own tools, which spell --help /?:
// "/" on Windows; none (empty) on POSIX, where a path begins with it.
extern const std::string_view native_switch_prefix;

// Whether `path`, an argument as command_line_arguments gives it, names a
// folder; or something there that is no folder (a file, a device).
bool is_folder(const std::string& path);
bool is_file(const std::string& path);

// Makes the folder `path`, an argument as command_line_arguments gives it,
// the working directory; false if it cannot be entered.
bool change_directory(const std::string& path);

// The working directory, as change_directory takes it back; nothing if the
// system cannot name it.
std::optional<std::string> working_directory();

// An argument, or a path the system gave back, as a message shows it among
// CP932 bytes: converted from the locale's character set on POSIX (as
// given in a CP932 locale, or where they are no text of it), from UTF-8 on
// Windows, with '?' for each character CP932 lacks. Only for display: what
// is opened is always the argument or the path itself.
std::string argument_in_cp932(const std::string& argument);

// When the console window would close as the process ends, before anyone
// could read it (on Windows, started from Explorer), shows `prompt` and waits
// for a key; otherwise does nothing.
void hold_console_window(std::string_view prompt);

// --- End of the command line.

// Opens the standard streams the process was started without (descriptors
// 0-2 closed; on Windows a standard handle missing) on the null device, so
// that no file the run opens takes a stream's place and gets its messages.
// Called first of all; false when the null device cannot be opened.
bool open_missing_standard_streams();

// Writes the bytes to standard output or standard error, as they are.
void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

// Whether standard output lost anything written to it (a closed pipe, a full
// disk): what the system said at the first write that failed, or when
// standard output was closed; nothing when all of it went out. Closes
// standard output: called once, at the end.
std::optional<SystemError> finish_standard_output();

// A write to a closed pipe then fails like any other write, instead of
// ending the process between two steps of a run.
void ignore_broken_pipe();

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C,
// Ctrl+Break, the console closed) only sets a flag, which the run looks at
// between its steps.
void watch_interrupts();
// Whether an interrupt has come; safe to call from any thread.
bool interrupted();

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
