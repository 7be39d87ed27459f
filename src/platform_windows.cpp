// Windows side of the platform seam: the wide Win32 API throughout. Names
// from the list are CP932 bytes; they are decoded strictly and carried as
// UTF-8 between the calls, and only ever reach the system as UTF-16.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "console_window.h"
#include "platform.h"

namespace platform {

const bool text_files_use_crlf = true;

namespace {

constexpr UINT SHIFT_JIS = 932;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a new list takes over from the old one. Read-only is left
// out: it would keep a failed run from removing the new list again.
constexpr DWORD INHERITED_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// An indexer, a virus scanner or an editor may hold the list for a moment.
constexpr int REPLACE_TRIES = 10;
constexpr DWORD REPLACE_DELAY_STEP_MS = 25;

HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(file.handle());
}

std::optional<File> wrap(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

// Converts `bytes` in `code_page` to UTF-16; with `strict`, nothing when a
// byte sequence has no meaning in that code page.
std::optional<std::wstring> decode(std::string_view bytes, UINT code_page, bool strict) {
    if (bytes.empty()) {
        return std::wstring();
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length) != length) {
        return std::nullopt;
    }
    return wide;
}

// Strict: a path or name that UTF-8 cannot carry exactly is not carried.
// With `flags` 0, what it cannot carry becomes U+FFFD instead.
std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags = WC_ERR_INVALID_CHARS) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    int length =
        WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length <= 0 || WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, utf8.data(), length,
                                           nullptr, nullptr) != length) {
        return std::nullopt;
    }
    return utf8;
}

// The tool's own file names are ASCII, which every reading agrees on.
std::wstring fixed_name(const char* name) {
    return decode(name, SHIFT_JIS, false).value_or(std::wstring());
}

bool has_path_syntax(std::wstring_view name) {
    return name.find_first_of(std::wstring_view(L"\\/:\0", 4)) != std::wstring_view::npos;
}

// The spellings of a stored name that the system can be asked for: CP932,
// and the ANSI code page's where that is another one. A spelling that would
// leave the directory or address a stream is never one of them.
std::vector<std::wstring> plain_readings(std::string_view stored_name) {
    std::vector<std::wstring> readings;
    auto add = [&](std::optional<std::wstring> reading) {
        if (reading && !has_path_syntax(*reading) &&
            std::find(readings.begin(), readings.end(), *reading) == readings.end()) {
            readings.push_back(std::move(*reading));
        }
    };
    add(decode(stored_name, SHIFT_JIS, true));
    if (GetACP() != SHIFT_JIS) {
        add(decode(stored_name, CP_ACP, true));
    }
    return readings;
}

std::optional<BY_HANDLE_FILE_INFORMATION> information(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return info;
}

bool is_directory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The full path of the held directory, in the \\?\ form that gives no
// character of a name inside it a meaning of its own: no device names, no
// trailing dots or spaces dropped. Nothing if the system cannot name it.
std::optional<std::string> final_path(HANDLE handle) {
    DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring path(length, L'\0');
    DWORD written = GetFinalPathNameByHandleW(handle, path.data(), length, VOLUME_NAME_DOS);
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    path.resize(written);
    return to_utf8(path);
}

// The full path that `name` has from the current directory, in the form
// \\?\C:\..., if it names the directory described by `held`. For where
// GetFinalPathNameByHandleW cannot name a held directory: Wine's fails for
// a path longer than MAX_PATH.
std::optional<std::string> checked_full_path(const std::wstring& name,
                                             const BY_HANDLE_FILE_INFORMATION& held) {
    DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring path(length, L'\0');
    DWORD written = length == 0 ? 0 : GetFullPathNameW(name.c_str(), length, path.data(), nullptr);
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    path.resize(written);
    path.insert(0, L"\\\\?\\");
    // Only the same folder will do: a wrong path would make every video
    // look missing.
    std::optional<File> same = wrap(CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::optional<BY_HANDLE_FILE_INFORMATION> info =
        same ? information(handle_of(*same)) : std::nullopt;
    if (!info || info->dwVolumeSerialNumber != held.dwVolumeSerialNumber ||
        info->nFileIndexHigh != held.nFileIndexHigh || info->nFileIndexLow != held.nFileIndexLow) {
        return std::nullopt;
    }
    return to_utf8(path);
}

// The full path of `reading` inside the directory; empty if it cannot be
// built.
std::wstring path_inside(const Directory& directory, const std::string& reading) {
    std::optional<std::wstring> folder = decode(directory.location(), CP_UTF8, true);
    std::optional<std::wstring> name = decode(reading, CP_UTF8, true);
    if (!folder || !name) {
        return std::wstring();
    }
    return *folder + L'\\' + *name;
}

Probe probe_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_ACCESS_DENIED:
            return Probe::missing;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            // Another program has the video open: it is there.
            return Probe::present;
        default:
            // A failing disk or share says nothing about the file.
            return Probe::uncertain;
    }
}

bool write_to(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool is_transient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Writes to a console in UTF-16 when it does not show CP932 itself;
// otherwise, and for a file or a pipe, the bytes go out unchanged.
void write_standard(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return;
    }
    DWORD mode;
    if (GetConsoleMode(handle, &mode) && GetConsoleOutputCP() != SHIFT_JIS) {
        std::wstring wide = decode(bytes, SHIFT_JIS, false).value_or(std::wstring());
        DWORD written = 0;
        for (std::size_t at = 0; at < wide.size(); at += written) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) ||
                written == 0) {
                return;  // Nowhere left to report a broken console.
            }
        }
        return;
    }
    write_to(handle, bytes.data(), bytes.size());
}

bool move_replacing(const std::wstring& source, const std::wstring& target) {
    // Write-through only flushes a move done as a copy and a delete (onto
    // another volume); a rename within the volume is flushed below.
    for (int attempt = 1; attempt <= REPLACE_TRIES; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        if (!is_transient(GetLastError()) || attempt == REPLACE_TRIES) {
            break;
        }
        Sleep(REPLACE_DELAY_STEP_MS * static_cast<DWORD>(attempt));
    }
    return false;
}

// Asks the file system to put the directory's entries on the disk, which
// NTFS and ReFS do for a directory opened for writing with backup semantics.
// Where the system does not offer it (no right to open the directory so, or
// a file system without directory flushes: FAT, many shares), there is
// nothing more to ask for; any other failure means the rename may be lost.
bool flush_directory(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    File directory(reinterpret_cast<std::intptr_t>(handle));
    if (FlushFileBuffers(handle)) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_ACCESS_DENIED;
}

}  // namespace

File::~File() {
    if (handle_ != NO_HANDLE) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

std::optional<File> open_for_reading(const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
    return wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<File> create_fresh(const char* name, const File* like) {
    // A stale file, or a link planted under the name, is deleted rather than
    // truncated through; CREATE_NEW then refuses whatever could not be.
    const std::wstring wide = fixed_name(name);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (like) {
        std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*like));
        if (!info) {
            return std::nullopt;
        }
        attributes = (info->dwFileAttributes & INHERITED_ATTRIBUTES) | FILE_ATTRIBUTE_NORMAL;
    }
    DeleteFileW(wide.c_str());
    // Shared for deletion, so that a run giving up can remove it while open.
    return wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, attributes, nullptr));
}

std::ptrdiff_t read_some(const File& file, char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_of(file), buffer, wanted, &got, nullptr)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool write_all(const File& file, const char* data, std::size_t size) {
    return write_to(handle_of(file), data, size);
}

bool sync(const File& file) {
    return FlushFileBuffers(handle_of(file)) != 0;
}

bool close_checked(File& file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file.release())) != 0;
}

ReplaceResult replace_file(const char* from, const char* to) {
    if (!move_replacing(fixed_name(from), fixed_name(to))) {
        return ReplaceResult::not_replaced;
    }
    return flush_directory(L".") ? ReplaceResult::replaced : ReplaceResult::replaced_not_durable;
}

std::optional<FileIdentity> identity(const File& file) {
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    if (!info) {
        return std::nullopt;
    }
    // FILETIME counts 100 ns ticks as an unsigned 64-bit value; split, every
    // date it can hold fits.
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    const std::uint64_t ticks = (std::uint64_t{info->ftLastWriteTime.dwHighDateTime} << 32) |
                                info->ftLastWriteTime.dwLowDateTime;
    return FileIdentity{info->dwVolumeSerialNumber,
                        (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow,
                        (std::uint64_t{info->nFileSizeHigh} << 32) | info->nFileSizeLow,
                        static_cast<std::int64_t>(ticks / TICKS_PER_SECOND),
                        static_cast<std::int64_t>(ticks % TICKS_PER_SECOND)};
}

void remove_file(const char* name) {
    DeleteFileW(fixed_name(name).c_str());
}

// --- The command line, the working directory and the console window.

namespace {

// What the conversion of an argument puts where UTF-8 could not carry it.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_console(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

ConsoleFacts console_facts() {
    // With room for one, the count of all the processes comes back anyway.
    DWORD process = 0;
    return {GetConsoleProcessList(&process, 1), is_console(STD_INPUT_HANDLE),
            is_console(STD_OUTPUT_HANDLE), is_console(STD_ERROR_HANDLE)};
}

// Waits on the console itself for a key that types something: Shift, or
// Alt as in Alt+Tab, must not close the window by surprise.
void wait_for_key() {
    std::optional<File> console =
        wrap(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!console) {
        return;
    }
    // Keys pressed while the run went on are no answer to the prompt.
    FlushConsoleInputBuffer(handle_of(*console));
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(handle_of(*console), &record, 1, &got)) {
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0) {
            return;
        }
    }
}

}  // namespace

const std::string_view native_help_switch = "/?";

std::vector<std::string> command_line_arguments(int, char**) {
    // The narrow argv holds what the ANSI code page makes of each argument;
    // the wide command line holds the arguments themselves.
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!wide) {
        throw std::bad_alloc();  // Its one way to fail.
    }
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) {
        arguments.push_back(to_utf8(wide.get()[index], 0).value_or(std::string()));
    }
    return arguments;
}

bool change_directory(const std::string& path) {
    // A folder is entered by its exact name or not at all, never by one with
    // U+FFFD in place of what the argument's conversion could not carry.
    if (path.find(REPLACEMENT_CHARACTER) != std::string::npos) {
        return false;
    }
    std::optional<std::wstring> wide = decode(path, CP_UTF8, true);
    return wide && SetCurrentDirectoryW(wide->c_str());
}

std::string argument_in_cp932(const std::string& argument) {
    const std::wstring wide = decode(argument, CP_UTF8, false).value_or(std::wstring());
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                     "?", nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length <= 0 || WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                           bytes.data(), length, "?", nullptr) != length) {
        return std::string(wide.size(), '?');
    }
    return bytes;
}

bool file_exists_in(const Directory& directory, const std::string& reading) {
    // The attributes of a link itself, which DeleteFileW would remove.
    const std::wstring path = path_inside(directory, reading);
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void hold_console_window(std::string_view prompt) {
    if (!console_window_closes_unread(console_facts())) {
        return;
    }
    write_standard_error(prompt);
    wait_for_key();
}

// --- End of the command line.

std::optional<Directory> open_directory(const char* name) {
    // Not shared for deletion: the folder cannot be renamed or replaced
    // while the run looks into it.
    const std::wstring wide = fixed_name(name);
    std::optional<File> file = wrap(CreateFileW(
        wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*file));
    if (!info || !is_directory(*info)) {
        return std::nullopt;
    }
    std::optional<std::string> location = final_path(handle_of(*file));
    if (!location) {
        location = checked_full_path(wide, *info);
    }
    if (!location) {
        return std::nullopt;
    }
    return Directory(std::move(*file), std::move(*location));
}

bool is_plain_name(std::string_view stored_name) {
    // Decoded, so that the trail byte 0x5C of ソ or 表 is no backslash. A
    // name that no code page reads cannot name a file through the system.
    std::optional<std::wstring> cp932 = decode(stored_name, SHIFT_JIS, true);
    if (cp932 && has_path_syntax(*cp932)) {
        return false;
    }
    return !plain_readings(stored_name).empty();
}

std::vector<std::string> name_readings(std::string_view stored_name) {
    std::vector<std::string> readings;
    for (const std::wstring& reading : plain_readings(stored_name)) {
        // A spelling that cannot be carried is not tried, rather than mangled.
        if (std::optional<std::string> utf8 = to_utf8(reading)) {
            readings.push_back(std::move(*utf8));
        }
    }
    return readings;
}

Probe probe_file(const Directory& directory, const std::string& reading) {
    const std::wstring path = path_inside(directory, reading);
    if (path.empty()) {
        return Probe::uncertain;
    }
    // Backup semantics lets a directory open, so that it can be told apart.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return probe_error(GetLastError());
    }
    File file(reinterpret_cast<std::intptr_t>(handle));
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle);
    if (!info) {
        return Probe::uncertain;
    }
    return is_directory(*info) ? Probe::missing : Probe::present;
}

void remove_file_in(const Directory& directory, const std::string& reading) {
    // DeleteFileW removes no directory and expands no wildcard.
    const std::wstring path = path_inside(directory, reading);
    if (!path.empty()) {
        DeleteFileW(path.c_str());
    }
}

void write_standard_output(std::string_view bytes) {
    write_standard(STD_OUTPUT_HANDLE, bytes);
}

void write_standard_error(std::string_view bytes) {
    write_standard(STD_ERROR_HANDLE, bytes);
}

void exit_process(int status) {
    std::exit(status);
}

}  // namespace platform
