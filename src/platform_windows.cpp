// SPDX-License-Identifier: MIT
// Windows side of the platform seam: the wide Win32 API throughout. Names
// from the list are CP932 bytes; they are decoded strictly and carried as
// UTF-8 between the calls, and only ever reach the system as UTF-16.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "console_window.h"
#include "platform.h"

namespace platform {

const bool text_files_use_crlf = true;

namespace {

constexpr UINT SHIFT_JIS = 932;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100 ns ticks as an unsigned 64-bit value.
constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;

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

// Converts UTF-16 to `code_page` with `flags`; a character a code page
// other than UTF-8 lacks becomes '?'. Nothing when the system refuses.
std::optional<std::string> encode(std::wstring_view wide, UINT code_page, DWORD flags) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    // UTF-8 takes no replacement character of the caller's.
    const char* replacement = code_page == CP_UTF8 ? nullptr : "?";
    int length =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length <= 0 || WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(),
                                           length, replacement, nullptr) != length) {
        return std::nullopt;
    }
    return bytes;
}

// Strict: a path or name that UTF-8 cannot carry exactly is not carried.
// With `flags` 0, what it cannot carry becomes U+FFFD instead.
std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags = WC_ERR_INVALID_CHARS) {
    return encode(wide, CP_UTF8, flags);
}

// The tool's own file names are ASCII; the paths the system gave it back
// are carried as UTF-8.
std::wstring fixed_name(const char* name) {
    return decode(name, CP_UTF8, true).value_or(std::wstring());
}

// The folder that holds `path`, or the current one for a plain name.
std::wstring folder_of(const std::wstring& path) {
    std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

bool is_directory_path(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What a listed name names. A link (a reparse point) may lead to a folder
// or to nothing: it is left for a look at the entry itself.
NameKind kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return NameKind::link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::directory
                                                        : NameKind::not_a_directory;
}

// The stored name as CP932 reads it, and as the ANSI code page does where
// that is another one; without repeats.
std::vector<std::wstring> decoded_readings(std::string_view stored_name) {
    std::vector<std::wstring> readings;
    auto add = [&](std::optional<std::wstring> reading) {
        if (reading && std::find(readings.begin(), readings.end(), *reading) == readings.end()) {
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
    // A name inside a held folder (the thumbnails' holding folder) is in
    // that form already.
    if (!path.starts_with(L"\\\\?\\")) {
        path.insert(0, L"\\\\?\\");
    }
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

// A name as the Win32 layer finds it: each of its parts without the
// trailing dots and spaces that Win32 drops, where something is left of
// it. Needed because the \\?\ form looks the name up exactly.
std::wstring as_win32_finds(std::wstring_view path) {
    std::wstring found;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
        std::wstring_view part = path.substr(start, end - start);
        const std::size_t kept = part.find_last_not_of(L". ");
        if (kept != std::wstring_view::npos && part != L"." && part != L"..") {
            part = part.substr(0, kept + 1);
        }
        found.append(part);
        if (end < path.size()) {
            found.push_back(L'\\');
        }
        start = end + 1;
    }
    return found;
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

// The first failed write to standard output, for the end of the run.
std::optional<SystemError> lost_output;

// Writes to a console in UTF-16 when it does not show CP932 itself;
// otherwise, and for a file or a pipe, the bytes go out unchanged.
void write_standard(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return;
    }
    const auto note = [which](bool written) {
        if (!written && which == STD_OUTPUT_HANDLE && !lost_output) {
            lost_output = SystemError{GetLastError()};
        }
    };
    DWORD mode;
    if (GetConsoleMode(handle, &mode) && GetConsoleOutputCP() != SHIFT_JIS) {
        std::wstring wide = decode(bytes, SHIFT_JIS, false).value_or(std::wstring());
        DWORD written = 0;
        for (std::size_t at = 0; at < wide.size(); at += written) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) ||
                written == 0) {
                note(false);
                return;
            }
        }
        return;
    }
    note(write_to(handle, bytes.data(), bytes.size()));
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
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all;
    // Windows calls that access denied, which would be the wrong reason.
    const std::wstring wide = fixed_name(name);
    std::optional<File> file = wrap(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() == ERROR_ACCESS_DENIED && is_directory_path(wide)) {
        SetLastError(0);
    }
    return file;
}

std::optional<File> create_fresh(const char* name, const File* like) {
    // A stale file, or a link planted under the name, is deleted rather than
    // truncated through; CREATE_NEW then refuses whatever could not be.
    DeleteFileW(fixed_name(name).c_str());
    return create_new(name, like);
}

std::optional<File> create_new(const char* name, const File* like) {
    const std::wstring wide = fixed_name(name);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (like) {
        std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*like));
        if (!info) {
            return std::nullopt;
        }
        attributes = (info->dwFileAttributes & INHERITED_ATTRIBUTES) | FILE_ATTRIBUTE_NORMAL;
    }
    // Shared for deletion, so that a run giving up can remove it while open;
    // READ_CONTROL and WRITE_DAC for the list's DACL, which its creator may
    // always set.
    return wrap(CreateFileW(wide.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes,
                            nullptr));
}

// Windows keeps no modes: the attributes and the DACL are given at creation.
std::optional<std::uint32_t> mode_asked(const File&, const File&) {
    return std::nullopt;
}

std::optional<std::uint32_t> mode_of(const File&) {
    return std::nullopt;
}

std::uint64_t process_number() {
    return GetCurrentProcessId();
}

ListRefusal replacement_refused(const File& file, const std::string& path) {
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    if (info && (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ListRefusal::not_writable;
    }
    // An ACL that denies writing refuses the open; a program that holds the
    // file is no refusal, only a wait.
    std::optional<File> writable =
        wrap(CreateFileW(fixed_name(path.c_str()).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !writable && GetLastError() == ERROR_ACCESS_DENIED ? ListRefusal::not_writable
                                                              : ListRefusal::none;
}

bool can_be_replaced(const char* name) {
    // MoveFileExW refuses to replace a folder or a read-only file.
    DWORD attributes = GetFileAttributesW(fixed_name(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return is_not_there(last_error());
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

Made create_locked(const char* name, std::string_view contents, std::optional<File>& file) {
    // A handle that shares nothing is the local lock: no other run opens the
    // file while it is open, and a share's server keeps that for all its
    // clients. Opened for deletion too, so that the run removes it through
    // it.
    file = wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
        if (write_all(*file, contents.data(), contents.size()) && sync(*file)) {
            return Made::made;
        }
        const DWORD error = GetLastError();
        remove_locked(name, *file);
        file.reset();
        SetLastError(error);
        return Made::failed;
    }
    switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_SHARING_VIOLATION:
            return Made::exists;
        default:
            return Made::failed;
    }
}

LockResult open_locked(const char* name, bool exclusive, std::optional<File>& file) {
    // A dry run's handle shares reading only; one that takes a stale lock
    // over shares nothing and deletes the file through it.
    file = wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_READ | (exclusive ? DELETE : 0),
                            exclusive ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::taken : LockResult::failed;
    }
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*file));
    if (!info ||
        (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        SetLastError(info ? ERROR_ACCESS_DENIED : GetLastError());
        file.reset();
        return LockResult::failed;
    }
    return LockResult::locked;
}

bool remove_locked(const char*, File& file) {
    // No other handle may open the file, not even to delete it: it is
    // marked for deletion through its own, and goes with the last handle.
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed = SetFileInformationByHandle(handle_of(file), FileDispositionInfo,
                                                    &disposition, sizeof disposition);
    File closed(file.release());
    return removed;
}

std::optional<File> open_for_writing(const char* name) {
    std::optional<File> file =
        wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::optional<BY_HANDLE_FILE_INFORMATION> info =
        file ? information(handle_of(*file)) : std::nullopt;
    if (file && (!info || (info->dwFileAttributes &
                           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)) {
        SetLastError(info ? ERROR_ACCESS_DENIED : GetLastError());
        return std::nullopt;
    }
    return file;
}

std::string machine_id() {
    wchar_t guid[64] = {};
    DWORD size = sizeof guid;
    // The 64-bit view, whichever the program is built for.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return to_utf8(guid).value_or(std::string());
}

std::string boot_id() {
    // The time of the boot: now less the time since, to the minute, as
    // the two clocks' readings drift apart by a moment.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t seconds =
        ((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) / TICKS_PER_SECOND;
    const std::uint64_t boot = seconds - GetTickCount64() / 1000;
    return std::to_string((boot + 30) / 60);
}

std::string host_name() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
        return {};
    }
    return to_utf8(std::wstring_view(name, size)).value_or(std::string());
}

ProcessSeen look_at_process(std::uint64_t number) {
    if (number > MAXDWORD) {
        return {false, {}};
    }
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
    if (!handle) {
        // Another user's process that may not be looked at still runs.
        return {GetLastError() != ERROR_INVALID_PARAMETER, {}};
    }
    const File process(reinterpret_cast<std::intptr_t>(handle));
    DWORD status = 0;
    if (GetExitCodeProcess(handle, &status) && status != STILL_ACTIVE) {
        return {false, {}};
    }
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (!GetProcessTimes(handle, &created, &exited, &kernel, &user)) {
        return {};
    }
    return {true,
            std::to_string((std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime)};
}

std::vector<NotKept> copy_extended_attributes(const File& file, const File& like) {
    // The list's DACL replaces the one the new file took from its folder,
    // which may give others more. Protected, it is copied as it is; not
    // protected, its explicit entries are, and the folder's inheritable
    // ones, the same for both, are inherited again.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(handle_of(like), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return {{"DACL", {error}}};
    }
    const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        return {{"DACL", {GetLastError()}}};
    }
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error =
        SetSecurityInfo(handle_of(file), SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
    if (error != ERROR_SUCCESS) {
        return {{"DACL", {error}}};
    }
    return {};
}

OwnerKept copy_owner(const File&, const File&) {
    // A new file takes its owner and its rights from the folder, as Windows
    // gives every file made there.
    return {};
}

std::optional<std::string> replaced_path(const char* name) {
    const std::wstring wide = fixed_name(name);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return std::string(name);
    }
    // Opened through the link, to the file it leads to.
    std::optional<File> target = wrap(CreateFileW(
        wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return target ? final_path(handle_of(*target)) : std::nullopt;
}

std::string path_beside(const std::string& path, std::string_view name) {
    std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(name)
                                          : path.substr(0, separator + 1) + std::string(name);
}

SystemError last_error() {
    return {GetLastError()};
}

std::string error_text(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    std::array<wchar_t, 512> text;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       error.code, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    // The system ends its texts with a line end, which the caller adds.
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) {
        return "error " + std::to_string(error.code);
    }
    return encode(std::wstring_view(text.data(), length), SHIFT_JIS, 0)
        .value_or("error " + std::to_string(error.code));
}

const SystemError access_denied{ERROR_ACCESS_DENIED};

bool is_not_there(SystemError error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ||
           error.code == ERROR_INVALID_NAME;
}

bool is_held_open(SystemError error) {
    return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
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
    // Redirectors without flush support answer so; their writes are as far
    // as the system can take them, as for the folder.
    if (FlushFileBuffers(handle_of(file))) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

bool close_checked(File& file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file.release())) != 0;
}

bool has_other_names(const File& file) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    return info && info->nNumberOfLinks > 1;
}

ReplaceResult replace_file(const char* from, const char* to) {
    const std::wstring target = fixed_name(to);
    if (!move_replacing(fixed_name(from), target)) {
        return ReplaceResult::not_replaced;
    }
    return flush_directory(folder_of(target).c_str()) ? ReplaceResult::replaced
                                                      : ReplaceResult::replaced_not_durable;
}

std::optional<FileIdentity> identity(const File& file) {
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    if (!info) {
        return std::nullopt;
    }
    // Split, every date a FILETIME can hold fits.
    const std::uint64_t ticks = (std::uint64_t{info->ftLastWriteTime.dwHighDateTime} << 32) |
                                info->ftLastWriteTime.dwLowDateTime;
    FileIdentity result{info->dwVolumeSerialNumber,
                        (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow,
                        (std::uint64_t{info->nFileSizeHigh} << 32) | info->nFileSizeLow,
                        static_cast<std::int64_t>(ticks / TICKS_PER_SECOND),
                        static_cast<std::int64_t>(ticks % TICKS_PER_SECOND)};
    // The file index is unique only on NTFS; ReFS numbers its files with
    // 128 bits, which FILE_ID_INFO gives where the volume has it.
    // The change time, where the file system keeps one (FAT does not).
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) {
        const auto changed = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
        result.changed_seconds = static_cast<std::int64_t>(changed / TICKS_PER_SECOND);
        result.changed_fraction = static_cast<std::int64_t>(changed % TICKS_PER_SECOND);
    }
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(handle_of(file), FileIdInfo, &id, sizeof id)) {
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof(std::uint64_t));
        std::memcpy(&result.inode, id.FileId.Identifier, sizeof result.inode);
        std::memcpy(&result.inode_high, id.FileId.Identifier + sizeof result.inode,
                    sizeof result.inode_high);
        result.device = id.VolumeSerialNumber;
    }
    return result;
}

bool remove_file(const char* name) {
    return DeleteFileW(fixed_name(name).c_str()) || is_not_there(last_error());
}

bool name_taken(const char* name) {
    return GetFileAttributesW(fixed_name(name).c_str()) != INVALID_FILE_ATTRIBUTES ||
           !is_not_there(last_error());
}

LinkResult link_file(const char* existing, const char* name) {
    if (CreateHardLinkW(fixed_name(name).c_str(), fixed_name(existing).c_str(), nullptr)) {
        return LinkResult::linked;
    }
    switch (GetLastError()) {
        // No hard links here (FAT, exFAT, many shares), too many of them, or
        // no right to change the file's attributes, which a link needs.
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_TOO_MANY_LINKS:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_ACCESS_DENIED:
            return LinkResult::unsupported;
        default:
            return LinkResult::failed;
    }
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

// Wine's ntdll exports a function that Windows' never has.
bool is_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The handle of the process's window station is not to be closed.
bool window_station_visible() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    return station &&
           GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

ConsoleFacts console_facts() {
    // With room for one, the count of all the processes comes back anyway.
    DWORD process = 0;
    return {GetConsoleProcessList(&process, 1), is_console(STD_INPUT_HANDLE),
            is_console(STD_OUTPUT_HANDLE),      is_console(STD_ERROR_HANDLE),
            window_station_visible(),           is_wine()};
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

// An argument as the system takes it: by its exact name or not at all, never
// by one with U+FFFD in place of what the argument's conversion could not
// carry.
std::optional<std::wstring> exact_argument(const std::string& path) {
    if (path.find(REPLACEMENT_CHARACTER) != std::string::npos) {
        return std::nullopt;
    }
    return decode(path, CP_UTF8, true);
}

}  // namespace

const std::string_view native_switch_prefix = "/";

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

bool is_folder(const std::string& path) {
    std::optional<std::wstring> wide = exact_argument(path);
    return wide && is_directory_path(*wide);
}

bool is_file(const std::string& path) {
    std::optional<std::wstring> wide = exact_argument(path);
    const DWORD attributes = wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool change_directory(const std::string& path) {
    std::optional<std::wstring> wide = exact_argument(path);
    return wide && SetCurrentDirectoryW(wide->c_str());
}

std::optional<std::string> working_directory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(length, L'\0');
    DWORD written = length == 0 ? 0 : GetCurrentDirectoryW(length, path.data());
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    path.resize(written);
    return to_utf8(path);
}

std::string argument_in_cp932(const std::string& argument) {
    return utf8_to_cp932(argument);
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
    if (!info) {
        return std::nullopt;
    }
    if (!is_directory(*info)) {
        SetLastError(ERROR_DIRECTORY);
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

const bool names_are_bytes = false;
const std::string_view path_separators = "\\/";
const std::string_view path_syntax("\\/:\0", 4);

std::string utf8_to_cp932(std::string_view utf8) {
    const std::wstring wide = decode(utf8, CP_UTF8, false).value_or(std::wstring());
    return encode(wide, SHIFT_JIS, WC_NO_BEST_FIT_CHARS).value_or(std::string(wide.size(), '?'));
}

std::optional<std::string> cp932_to_utf8(std::string_view bytes) {
    std::optional<std::wstring> wide = decode(bytes, SHIFT_JIS, true);
    return wide ? to_utf8(*wide) : std::nullopt;
}

std::vector<std::string> text_readings(std::string_view stored_name) {
    std::vector<std::string> readings;
    for (const std::wstring& reading : decoded_readings(stored_name)) {
        // A spelling that cannot be carried is not tried, rather than mangled.
        if (std::optional<std::string> utf8 = to_utf8(reading)) {
            readings.push_back(std::move(*utf8));
        }
    }
    return readings;
}

bool is_utf8(std::string_view bytes) {
    return decode(bytes, CP_UTF8, true).has_value();
}

bool list_names(const Directory& directory,
                const std::function<void(std::string_view name, NameKind kind)>& each) {
    std::optional<std::wstring> folder = decode(directory.location(), CP_UTF8, true);
    if (!folder) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((*folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool complete = true;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            each(to_utf8(name).value_or(std::string()), kind_of(found.dwFileAttributes));
        }
        if (!FindNextFileW(search, &found)) {
            complete = GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    } while (true);
    FindClose(search);
    return complete;
}

Looked look_up_path(const Directory& directory, const std::string& path) {
    std::optional<std::wstring> wide = decode(path, CP_UTF8, true);
    if (!wide) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Looked::failed;
    }
    const std::wstring full = path_inside(directory, std::string());
    if (full.empty()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return Looked::failed;
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW((full + as_win32_finds(*wide)).c_str(), GetFileExInfoStandard,
                              &attributes)) {
        return Looked::failed;
    }
    return (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Looked::directory
                                                                         : Looked::file;
}

Looked probe_file(const Directory& directory, const std::string& reading) {
    const std::optional<std::wstring> name = decode(reading, CP_UTF8, true);
    const std::wstring path =
        name ? path_inside(directory, to_utf8(as_win32_finds(*name)).value_or(std::string()))
             : std::wstring();
    if (path.empty()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return Looked::failed;
    }
    // Backup semantics lets a directory open, so that it can be told apart.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Looked::failed;
    }
    File file(reinterpret_cast<std::intptr_t>(handle));
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle);
    if (!info) {
        return Looked::failed;
    }
    return is_directory(*info) ? Looked::directory : Looked::file;
}

std::string file_system_type(const Directory&) {
    return {};
}

Removal remove_file_in(const Directory& directory, const std::string& reading) {
    // DeleteFileW removes no directory and expands no wildcard.
    const std::wstring path = path_inside(directory, reading);
    if (path.empty()) {
        return Removal::not_there;
    }
    if (DeleteFileW(path.c_str())) {
        return Removal::removed;
    }
    const DWORD error = GetLastError();
    // A directory of that name is no thumbnail, and is left alone; a name no
    // file can have names nothing.
    if (is_not_there({error}) || error == ERROR_INVALID_NAME ||
        error == ERROR_FILENAME_EXCED_RANGE ||
        (error == ERROR_ACCESS_DENIED && is_directory_path(path))) {
        return Removal::not_there;
    }
    SetLastError(error);
    return Removal::failed;
}

Made make_directory_in(const Directory& parent, const std::string& name, bool hidden) {
    const std::wstring path = path_inside(parent, name);
    if (path.empty() || !CreateDirectoryW(path.c_str(), nullptr)) {
        return !path.empty() && GetLastError() == ERROR_ALREADY_EXISTS ? Made::exists
                                                                       : Made::failed;
    }
    // Explorer shows no hidden folder by default; a folder it cannot hide
    // is still a folder that works.
    if (hidden) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    return Made::made;
}

std::optional<Directory> open_directory_in(const Directory& parent, const std::string& name) {
    const std::wstring path = path_inside(parent, name);
    const std::optional<std::string> utf8 = to_utf8(path);
    if (path.empty() || !utf8) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return std::nullopt;
    }
    return open_directory(utf8->c_str());
}

Moved move_file(const Directory& from, const std::string& name, const Directory& to,
                const std::string& new_name, bool listed_as_file) {
    const std::wstring source = path_inside(from, name);
    const std::wstring target = path_inside(to, new_name);
    if (source.empty() || target.empty()) {
        return Moved::not_there;
    }
    // A folder of that name is no thumbnail; it stays where it is.
    if (!listed_as_file && is_directory_path(source)) {
        return Moved::not_there;
    }
    // Without MOVEFILE_REPLACE_EXISTING, nothing of that name is replaced.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return Moved::moved;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return Moved::name_taken;
    }
    if (is_not_there({error}) || error == ERROR_FILENAME_EXCED_RANGE) {
        return Moved::not_there;
    }
    SetLastError(error);
    return Moved::failed;
}

bool cannot_be_moved_there(SystemError error) {
    return error.code == ERROR_NOT_SAME_DEVICE || error.code == ERROR_FILENAME_EXCED_RANGE ||
           error.code == ERROR_INVALID_NAME;
}

bool remove_directory_in(const Directory& parent, const std::string& name) {
    const std::wstring path = path_inside(parent, name);
    return !path.empty() && (RemoveDirectoryW(path.c_str()) || is_not_there(last_error()));
}

bool sync_directory(const Directory& directory) {
    const std::optional<std::wstring> path = decode(directory.location(), CP_UTF8, true);
    return path && flush_directory(path->c_str());
}

bool may_remove_in(const Directory& directory) {
    // Whether the folder's permissions allow removals cannot be told before
    // one is tried; a read-only volume refuses them all.
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(handle_of(directory.file()), nullptr, 0, nullptr, nullptr,
                                       &flags, nullptr, 0)) {
        return true;
    }
    if ((flags & FILE_READ_ONLY_VOLUME) != 0) {
        SetLastError(ERROR_WRITE_PROTECT);
        return false;
    }
    return true;
}

bool file_exists_in(const Directory& directory, const std::string& reading) {
    // The attributes of a link itself, which DeleteFileW would remove.
    const std::wstring path = path_inside(directory, reading);
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool open_missing_standard_streams() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(which);
        // A handle that names nothing (closed by the parent) could later
        // name a file the run opens.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
            continue;
        }
        HANDLE null =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE || !SetStdHandle(which, null)) {
            return false;
        }
    }
    return true;
}

void write_standard_output(std::string_view bytes) {
    write_standard(STD_OUTPUT_HANDLE, bytes);
}

void write_standard_error(std::string_view bytes) {
    write_standard(STD_ERROR_HANDLE, bytes);
}

std::optional<SystemError> finish_standard_output() {
    return lost_output;
}

// Windows has no SIGPIPE: a write to a closed pipe fails.
void ignore_broken_pipe() {}

namespace {

std::atomic<bool> interrupt_seen{false};

BOOL WINAPI note_interrupt(DWORD event) {
    interrupt_seen = true;
    // Windows ends the process once the handler of a closed console
    // returns: the run is given the few seconds it has to end by itself.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void watch_interrupts() {
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool interrupted() {
    return interrupt_seen;
}

void exit_process(int status) {
    std::exit(status);
}

// --- Spelling keys.

namespace {

// How often NormalizeString may ask for a larger buffer than it estimated.
constexpr int NORMALIZE_TRIES = 4;

// `text` in NFC into `out`; false when the system refuses it (an unpaired
// surrogate, say).
bool compose_nfc(std::wstring_view text, std::wstring& out) {
    const int size = static_cast<int>(text.size());
    int estimate = NormalizeString(NormalizationC, text.data(), size, nullptr, 0);
    for (int attempt = 0; attempt < NORMALIZE_TRIES && estimate > 0; ++attempt) {
        out.resize(static_cast<std::size_t>(estimate));
        int length = NormalizeString(NormalizationC, text.data(), size, out.data(), estimate);
        if (length > 0) {
            out.resize(static_cast<std::size_t>(length));
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        // A failed call answers with the negated new estimate.
        estimate = std::max(-length, estimate * 2);
    }
    return false;
}

// `text` in upper case into `out`, which is how Windows matches file names
// regardless of case; the invariant locale, so that no user's locale (a
// Turkish dotless i, say) changes a key.
bool to_upper_case(std::wstring_view text, std::wstring& out) {
    const int size = static_cast<int>(text.size());
    int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), size, nullptr,
                               0, nullptr, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(length));
    return LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), size, out.data(),
                         length, nullptr, nullptr, 0) == length;
}

}  // namespace

std::optional<std::string> normalized_folded(std::string_view utf8, CodePointMap unify) {
    std::optional<std::wstring> wide = decode(utf8, CP_UTF8, true);
    if (!wide) {
        return std::nullopt;
    }
    if (wide->empty()) {
        return std::string();  // which NormalizeString would refuse
    }
    // Every variant is a whole UTF-16 unit; a surrogate half maps to itself.
    for (wchar_t& unit : *wide) {
        unit = static_cast<wchar_t>(unify(unit));
    }
    thread_local std::wstring composed;
    thread_local std::wstring folded;
    if (!compose_nfc(*wide, composed) || !to_upper_case(composed, folded)) {
        return std::nullopt;
    }
    // A-Z written as a-z, so that a lower-case ASCII name is its own key as
    // the shortcut gives it. Upper-cased text holds no a-z, so names still
    // share a key exactly when their upper cases agree.
    for (wchar_t& unit : folded) {
        if (unit >= L'A' && unit <= L'Z') {
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
        }
    }
    return to_utf8(folded);
}

// --- End of spelling keys.

}  // namespace platform
