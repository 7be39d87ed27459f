// SPDX-License-Identifier: MIT
// Folders held open on Windows: names inside looked up by the folder's full
// \\?\ path, as the Win32 layer would find them.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "file_system.h"
#include "windows_calls.h"

namespace platform {

// A folder made here inherits its parent's ACL: no mode bits to add.
const bool folders_share_by_mode = false;

namespace {

// What a listed name names. A link (a reparse point) may lead to a folder
// or to nothing: it is left for a look at the entry itself.
NameKind kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return NameKind::link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::directory
                                                        : NameKind::not_a_directory;
}

}  // namespace

namespace {

// Opens the directory `name`, a path as fixed_name takes it, to be called
// `path` in messages.
Result<Directory> open_directory_as(const char* name, std::string path) {
    // Not shared for deletion: the folder cannot be renamed or replaced
    // while the run looks into it.
    const std::wstring wide = fixed_name(name);
    Result<File> file = wrap(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return windows_error();
    }
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*file));
    if (!info) {
        return windows_error();
    }
    if (!is_directory(*info)) {
        return SystemError{ERROR_DIRECTORY};
    }
    std::optional<std::string> location = final_path(handle_of(*file));
    if (!location) {
        location = checked_full_path(wide, *info);
    }
    if (!location) {
        return windows_error();
    }
    return Directory(std::move(*file), std::move(path), std::move(*location));
}

}  // namespace

Result<Directory> DiskFileSystem::open_directory(const char* name) {
    return open_directory_as(name, name);
}

Status DiskFileSystem::list_names(
    const Directory& directory,
    const std::function<void(std::string_view name, NameKind kind)>& each) {
    std::optional<std::wstring> folder = decode(directory.location(), CP_UTF8, true);
    if (!folder) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((*folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return windows_error();
    }
    Status complete;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            each(to_utf8(name).value_or(std::string()), kind_of(found.dwFileAttributes));
        }
        if (!FindNextFileW(search, &found)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) {
                complete = windows_error();
            }
            break;
        }
    } while (true);
    FindClose(search);
    return complete;
}

Result<Looked> DiskFileSystem::look_up_path(const Directory& directory, const std::string& path) {
    std::optional<std::wstring> wide = decode(path, CP_UTF8, true);
    if (!wide) {
        return access_denied;
    }
    const std::wstring full = path_inside(directory, std::string());
    if (full.empty()) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW((full + as_win32_finds(*wide)).c_str(), GetFileExInfoStandard,
                              &attributes)) {
        return windows_error();
    }
    return (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Looked::directory
                                                                         : Looked::file;
}

Result<Looked> DiskFileSystem::probe_file(const Directory& directory, const std::string& reading) {
    const std::optional<std::wstring> name = decode(reading, CP_UTF8, true);
    const std::wstring path =
        name ? path_inside(directory, to_utf8(as_win32_finds(*name)).value_or(std::string()))
             : std::wstring();
    if (path.empty()) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    // Backup semantics lets a directory open, so that it can be told apart.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error();
    }
    File file(reinterpret_cast<std::intptr_t>(handle));
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle);
    if (!info) {
        return windows_error();
    }
    return is_directory(*info) ? Looked::directory : Looked::file;
}

std::string DiskFileSystem::file_system_type(const Directory&) {
    return {};
}

namespace {

// The root of the drive letter the full path `location` (\\?\C:\...)
// lies on; empty for a share's path (\\?\UNC\...) or any other.
std::wstring drive_root(const std::string& location) {
    std::string_view path = location;
    if (path.starts_with("\\\\?\\")) {
        path.remove_prefix(4);
    }
    const bool letter = path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter ? std::wstring{static_cast<wchar_t>(path[0]), L':', L'\\'} : std::wstring();
}

}  // namespace

bool DiskFileSystem::on_local_disk(const Directory& directory) {
    // A mapped network drive has a letter too: the drive's type tells it.
    const std::wstring root = drive_root(directory.location());
    if (root.empty()) {
        return false;
    }
    const UINT type = GetDriveTypeW(root.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) {
        return false;
    }
    wchar_t name[MAX_PATH + 1] = {};
    return GetVolumeInformationByHandleW(handle_of(directory.file()), nullptr, 0, nullptr, nullptr,
                                         nullptr, name, MAX_PATH + 1) &&
           std::wstring_view(name) == L"NTFS";
}

Result<Removal> DiskFileSystem::remove_file_in(const Directory& directory,
                                               const std::string& reading) {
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
    return SystemError{error};
}

Result<Made> DiskFileSystem::make_directory_in(const Directory& parent, const std::string& name,
                                               bool hidden) {
    const std::wstring path = path_inside(parent, name);
    if (path.empty()) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        const SystemError error = windows_error();
        if (error.code == ERROR_ALREADY_EXISTS) {
            return Made::exists;
        }
        return error;
    }
    // Explorer shows no hidden folder by default; a folder it cannot hide
    // is still a folder that works.
    if (hidden) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    return Made::made;
}

// A folder made on Windows inherits the ACL of its parent, which is how a
// group shares a collection there: nothing to add.
Result<Sharing> DiskFileSystem::share_like_parent(const Directory&, const Directory&) {
    return Sharing::shared;
}

Result<Directory> DiskFileSystem::open_directory_in(const Directory& parent,
                                                    const std::string& name) {
    const std::wstring path = path_inside(parent, name);
    const std::optional<std::string> utf8 = to_utf8(path);
    if (path.empty() || !utf8) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    return open_directory_as(utf8->c_str(), parent.path() + '/' + name);
}

Result<Moved> DiskFileSystem::move_file(const Directory& from, const std::string& name,
                                        const Directory& to, const std::string& new_name,
                                        bool listed_as_file, Replacing) {
    const std::wstring source = path_inside(from, name);
    const std::wstring target = path_inside(to, new_name);
    if (source.empty() || target.empty()) {
        return Moved::not_there;
    }
    // A folder of that name is no thumbnail; it stays where it is.
    if (!listed_as_file && is_directory_path(source)) {
        return Moved::not_there;
    }
    // Without MOVEFILE_REPLACE_EXISTING, nothing of that name is replaced,
    // in this one call on every volume: a plain move is this one too.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return Moved::moved;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return Moved::name_taken;
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return Moved::not_there;
    }
    return SystemError{error};
}

Status DiskFileSystem::remove_directory_in(const Directory& parent, const std::string& name) {
    const std::wstring path = path_inside(parent, name);
    if (path.empty()) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    if (RemoveDirectoryW(path.c_str())) {
        return {};
    }
    const SystemError error = windows_error();
    return is_not_there(error) ? Status{} : error;
}

// Windows has no sync of a folder as such: FlushFileBuffers on the
// folder's own handle writes out its entries where the volume takes it
// (NTFS); where it does not (FAT, many shares), flush_directory does
// nothing, as there is nothing the platform offers.
Status DiskFileSystem::sync_directory(const Directory& directory) {
    const std::optional<std::wstring> path = decode(directory.location(), CP_UTF8, true);
    if (!path) {
        return SystemError{ERROR_NO_UNICODE_TRANSLATION};
    }
    if (!flush_directory(path->c_str())) {
        return windows_error();
    }
    return {};
}

namespace {

// `name` inside `directory`, as the files' calls take a name: UTF-8.
std::string joined(const Directory& directory, const std::string& name) {
    return directory.location() + "\\" + name;
}

}  // namespace

// Windows looks the whole path up in one call either way.
Result<File> DiskFileSystem::create_record_in(const Directory& directory, const std::string& name) {
    return create_record(joined(directory, name).c_str());
}

Result<Replaced> DiskFileSystem::replace_file_in(const Directory& directory,
                                                 const std::string& from, const std::string& to) {
    return replace_file(joined(directory, from).c_str(), joined(directory, to).c_str());
}

Status DiskFileSystem::may_remove_in(const Directory& directory) {
    // Whether the folder's permissions allow removals cannot be told before
    // one is tried; a read-only volume refuses them all.
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(handle_of(directory.file()), nullptr, 0, nullptr, nullptr,
                                      &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME) != 0) {
        return SystemError{ERROR_WRITE_PROTECT};
    }
    return {};
}

bool DiskFileSystem::file_exists_in(const Directory& directory, const std::string& reading) {
    // The attributes of a link itself, which DeleteFileW would remove.
    const std::wstring path = path_inside(directory, reading);
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace platform
