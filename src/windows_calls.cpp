// SPDX-License-Identifier: MIT
#include "windows_calls.h"

#include <algorithm>

namespace platform {

// Thin layer over Win32 in which names travel as UTF-8 or stored bytes outside and as UTF-16 at
// the calls. Handles go into File through wrap and come back out through handle_of, with only a
// cast between. The text helpers all pass through decode and encode, which report failure as an
// empty optional. A held folder gets its path from final_path or checked_full_path, and
// path_inside joins a name to such a location.
HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(file.handle());
}

// Must directly follow the call that produced the handle, since the failure branch reads the
// thread's last error. Only INVALID_HANDLE_VALUE counts as failure, which is what CreateFileW
// returns; a null handle would be wrapped as a success.
Result<File> wrap(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return windows_error();
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

std::optional<std::wstring> decode(std::string_view bytes, UINT code_page, bool strict) {
    // MultiByteToWideChar treats a size of zero as an error, so without this an empty name would
    // look undecodable.
    if (bytes.empty()) {
        return std::wstring();
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. As the size is passed explicitly, no terminating NUL is
    // counted: the CP932 bytes 83 41 give a length of 1, for U+30A2.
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

std::optional<std::string> encode(std::wstring_view wide, UINT code_page, DWORD flags) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    // UTF-8 takes no replacement character of the caller's.
    const char* replacement = code_page == CP_UTF8 ? nullptr : "?";
    int length =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
    // The clamp keeps a negative length from turning into a huge size; the test below then rejects
    // zero and negative alike.
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length <= 0 || WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(),
                                           length, replacement, nullptr) != length) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags) {
    return encode(wide, CP_UTF8, flags);
}

// A name that is not valid UTF-8 comes back empty, the same as an empty name.
std::wstring fixed_name(const char* name) {
    return decode(name, CP_UTF8, true).value_or(std::wstring());
}

std::wstring folder_of(const std::wstring& path) {
    std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

bool is_directory_path(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The CP932 reading, if there is one, comes first. With ANSI code page 1252, the bytes 83 41 give
// two readings, U+30A2 and then U+0192 followed by A; a plain ASCII name gives one.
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

std::optional<std::string> final_path(HANDLE handle) {
    DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring path(length, L'\0');
    DWORD written = GetFinalPathNameByHandleW(handle, path.data(), length, VOLUME_NAME_DOS);
    // The measuring call counts the terminating NUL and a successful second call does not, so
    // success means written is below length. An equal or larger value means the path grew between
    // the calls.
    if (written == 0 || written >= length) {
        return std::nullopt;
    }
    path.resize(written);
    return to_utf8(path);
}

std::optional<std::string> checked_full_path(const std::wstring& name,
                                             const BY_HANDLE_FILE_INFORMATION& held) {
    DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring path(length, L'\0');
    // The path is worked out from the text and the current directory without looking at the disk,
    // which is why the result has to be compared with the held folder below.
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
    Result<File> same = wrap(CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Volume serial number and file index together identify the folder however its path is
    // spelled. A failed open leaves info empty and is rejected like a mismatch.
    std::optional<BY_HANDLE_FILE_INFORMATION> info =
        same ? information(handle_of(*same)) : std::nullopt;
    if (!info || info->dwVolumeSerialNumber != held.dwVolumeSerialNumber ||
        info->nFileIndexHigh != held.nFileIndexHigh || info->nFileIndexLow != held.nFileIndexLow) {
        return std::nullopt;
    }
    return to_utf8(path);
}

std::wstring path_inside(const Directory& directory, const std::string& reading) {
    std::optional<std::wstring> folder = decode(directory.location(), CP_UTF8, true);
    std::optional<std::wstring> name = decode(reading, CP_UTF8, true);
    if (!folder || !name) {
        return std::wstring();
    }
    return *folder + L'\\' + *name;
}

// For example, "dir. /clip.mp4. " becomes "dir\clip.mp4", while a part made only of dots and
// spaces, such as "..", stays whole.
std::wstring as_win32_finds(std::wstring_view path) {
    std::wstring found;
    // The bound includes path.size() so that an empty last part, after a trailing separator, still
    // gets its turn; stepping past the end then stops the loop.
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
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5
        // GiB takes three calls if each writes all it is given.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        // A success that wrote nothing also ends the loop, which would otherwise never finish.
        // Bytes from earlier rounds stay written when this returns false.
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

Status flush_directory(const wchar_t* path) {
    Result<File> directory = wrap(CreateFileW(path, GENERIC_WRITE, SHARE_ALL, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) {
        return directory.error().code == ERROR_ACCESS_DENIED ? Status{} : directory.error();
    }
    if (FlushFileBuffers(handle_of(*directory))) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_ACCESS_DENIED) {
        return {};
    }
    return SystemError{error};
}

}  // namespace platform
