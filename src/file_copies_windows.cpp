// SPDX-License-Identifier: MIT
// New files made like the list on Windows: attributes and the DACL.
#include <windows.h>

#include <aclapi.h>

#include <memory>

#include "file_copies.h"
#include "windows_calls.h"

namespace platform {

namespace {

// The attributes a new list takes over from the old one. Read-only is left
// out: it would keep a failed run from removing the new list again.
constexpr DWORD INHERITED_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

Result<File> create_fresh(const char* name, const File* like) {
    // A stale file, or a link planted under the name, is deleted rather than
    // truncated through; CREATE_NEW then refuses whatever could not be.
    DeleteFileW(fixed_name(name).c_str());
    return create_new(name, like);
}

Result<File> create_new(const char* name, const File* like) {
    const std::wstring wide = fixed_name(name);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (like) {
        std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*like));
        if (!info) {
            return windows_error();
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

// The folder's inherited ACL is the one a record should have.
Result<File> create_record(const char* name) {
    return create_new(name, nullptr);
}

// Windows keeps no modes: the attributes and the DACL are given at creation.
std::optional<std::uint32_t> mode_asked(const File&, const File&) {
    return std::nullopt;
}

std::optional<std::uint32_t> mode_of(const File&) {
    return std::nullopt;
}

ListRefusal replacement_refused(const File& file, const std::string& path) {
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(file));
    if (info && (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ListRefusal::not_writable;
    }
    // An ACL that denies writing refuses the open; a program that holds the
    // file is no refusal, only a wait.
    const Result<File> writable =
        wrap(CreateFileW(fixed_name(path.c_str()).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return writable.error().code == ERROR_ACCESS_DENIED ? ListRefusal::not_writable
                                                        : ListRefusal::none;
}

Status can_be_replaced(const char* name) {
    // MoveFileExW refuses to replace a folder or a read-only file.
    DWORD attributes = GetFileAttributesW(fixed_name(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const SystemError error = windows_error();
        return is_not_there(error) ? Status{} : error;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return access_denied;
    }
    return {};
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
        return {{"DACL", windows_error()}};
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

Result<std::string> replaced_path(const char* name) {
    const std::wstring wide = fixed_name(name);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return std::string(name);
    }
    // Opened through the link, to the file it leads to.
    const Result<File> target = wrap(CreateFileW(wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target) {
        return target.error();
    }
    std::optional<std::string> path = final_path(handle_of(*target));
    if (!path) {
        return windows_error();
    }
    return *path;
}

}  // namespace platform
