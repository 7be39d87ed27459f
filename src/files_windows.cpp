// SPDX-License-Identifier: MIT
// Files by name on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "files.h"
#include "windows_calls.h"

namespace platform {

const bool text_files_use_crlf = true;

namespace {

// An indexer, a virus scanner or an editor may hold the list for a moment.
constexpr int REPLACE_TRIES = 10;
constexpr DWORD REPLACE_DELAY_STEP_MS = 25;

bool is_transient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Windows answers access denied where the file to be replaced is open in
// another program (a player), the same as where no right allows it: a
// file that cannot be opened by itself alone is held, which is said so.
SystemError why_not_replaced(SystemError error, const std::wstring& target) {
    if (error.code != ERROR_ACCESS_DENIED) {
        return error;
    }
    HANDLE alone = CreateFileW(target.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? SystemError{ERROR_SHARING_VIOLATION}
                                                         : error;
    }
    CloseHandle(alone);
    return error;
}

Status move_replacing(const std::wstring& source, const std::wstring& target) {
    // Write-through only flushes a move done as a copy and a delete (onto
    // another volume); a rename within the volume is flushed below.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        const SystemError error = windows_error();
        if (!is_transient(error.code) || attempt == REPLACE_TRIES) {
            return why_not_replaced(error, target);
        }
        Sleep(REPLACE_DELAY_STEP_MS * static_cast<DWORD>(attempt));
    }
}

}  // namespace

void close_handle(std::intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

Result<File> open_for_reading(const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all;
    // Windows calls that access denied, which would be the wrong reason.
    const std::wstring wide = fixed_name(name);
    Result<File> file = wrap(CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && file.error().code == ERROR_ACCESS_DENIED && is_directory_path(wide)) {
        return SystemError{};
    }
    return file;
}

Result<File> open_for_writing(const char* name) {
    Result<File> file =
        wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return file;
    }
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*file));
    if (!info) {
        return windows_error();
    }
    if ((info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return access_denied;
    }
    return file;
}

std::string path_beside(const std::string& path, std::string_view name) {
    std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(name)
                                          : path.substr(0, separator + 1) + std::string(name);
}

Result<std::size_t> read_some(const File& file, char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_of(file), buffer, wanted, &got, nullptr)) {
        return windows_error();
    }
    return std::size_t{got};
}

Status write_all(const File& file, const char* data, std::size_t size) {
    if (!write_to(handle_of(file), data, size)) {
        return windows_error();
    }
    return {};
}

Status sync(const File& file) {
    // Redirectors without flush support answer so; their writes are as far
    // as the system can take them, as for the folder.
    if (FlushFileBuffers(handle_of(file))) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
        return {};
    }
    return SystemError{error};
}

Status close_checked(File& file) {
    if (!CloseHandle(reinterpret_cast<HANDLE>(file.release()))) {
        return windows_error();
    }
    return {};
}

std::uint32_t name_count(const File& file) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    return info && info->nNumberOfLinks > 0 ? info->nNumberOfLinks : 1;
}

Result<Replaced> replace_file(const char* from, const char* to) {
    const std::wstring target = fixed_name(to);
    const Status moved = move_replacing(fixed_name(from), target);
    if (!moved) {
        return moved.error();
    }
    return Replaced{flush_directory(folder_of(target).c_str())};
}

Result<FileIdentity> identity(const File& file) {
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    if (!info) {
        return windows_error();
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

Status remove_file(const char* name) {
    if (DeleteFileW(fixed_name(name).c_str())) {
        return {};
    }
    const SystemError error = windows_error();
    return is_not_there(error) ? Status{} : error;
}

bool name_taken(const char* name) {
    return GetFileAttributesW(fixed_name(name).c_str()) != INVALID_FILE_ATTRIBUTES ||
           !is_not_there(windows_error());
}

Result<std::chrono::system_clock::time_point> modified_time(const char* name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fixed_name(name).c_str(), GetFileExInfoStandard, &data)) {
        return windows_error();
    }
    // FILETIME counts from 1601; the system clock from 1970.
    constexpr std::uint64_t TICKS_BEFORE_1970 = 116'444'736'000'000'000;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    const auto since_epoch = std::chrono::duration<std::int64_t, std::ratio<1, TICKS_PER_SECOND>>(
        static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(TICKS_BEFORE_1970));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

Result<Linked> link_file(const char* existing, const char* name) {
    if (CreateHardLinkW(fixed_name(name).c_str(), fixed_name(existing).c_str(), nullptr)) {
        return Linked::linked;
    }
    const SystemError error = windows_error();
    switch (error.code) {
        // No hard links here (FAT, exFAT, many shares), too many of them, or
        // no right to change the file's attributes, which a link needs.
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_TOO_MANY_LINKS:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_ACCESS_DENIED:
            return Linked::unsupported;
        default:
            return error;
    }
}

}  // namespace platform
