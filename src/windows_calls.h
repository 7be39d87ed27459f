// SPDX-License-Identifier: MIT
// What the Windows files of the seam share: handles, the conversions between
// code pages and UTF-16, full paths of held folders, and flushes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "folders.h"

namespace platform {

inline constexpr UINT SHIFT_JIS = 932;
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100 ns ticks as an unsigned 64-bit value.
inline constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;

// The error of the call that just failed, taken before anything else can
// call the system.
inline SystemError windows_error() {
    return {GetLastError()};
}

HANDLE handle_of(const File& file);

std::optional<File> wrap(HANDLE handle);

// Converts `bytes` in `code_page` to UTF-16; with `strict`, nothing when a
// byte sequence has no meaning in that code page.
std::optional<std::wstring> decode(std::string_view bytes, UINT code_page, bool strict);

// Converts UTF-16 to `code_page` with `flags`; a character a code page
// other than UTF-8 lacks becomes '?'. Nothing when the system refuses.
std::optional<std::string> encode(std::wstring_view wide, UINT code_page, DWORD flags);

// Strict: a path or name that UTF-8 cannot carry exactly is not carried.
// With `flags` 0, what it cannot carry becomes U+FFFD instead.
std::optional<std::string> to_utf8(std::wstring_view wide, DWORD flags = WC_ERR_INVALID_CHARS);

// The tool's own file names are ASCII; the paths the system gave it back
// are carried as UTF-8.
std::wstring fixed_name(const char* name);

// The folder that holds `path`, or the current one for a plain name.
std::wstring folder_of(const std::wstring& path);

bool is_directory_path(const std::wstring& path);

// The stored name as CP932 reads it, and as the ANSI code page does where
// that is another one; without repeats.
std::vector<std::wstring> decoded_readings(std::string_view stored_name);

std::optional<BY_HANDLE_FILE_INFORMATION> information(HANDLE handle);

bool is_directory(const BY_HANDLE_FILE_INFORMATION& info);

// The full path of the held directory, in the \\?\ form that gives no
// character of a name inside it a meaning of its own: no device names, no
// trailing dots or spaces dropped. Nothing if the system cannot name it.
std::optional<std::string> final_path(HANDLE handle);

// The full path that `name` has from the current directory, in the form
// \\?\C:\..., if it names the directory described by `held`. For where
// GetFinalPathNameByHandleW cannot name a held directory: Wine's fails for
// a path longer than MAX_PATH.
std::optional<std::string> checked_full_path(const std::wstring& name,
                                             const BY_HANDLE_FILE_INFORMATION& held);

// The full path of `reading` inside the directory; empty if it cannot be
// built.
std::wstring path_inside(const Directory& directory, const std::string& reading);

// A name as the Win32 layer finds it: each of its parts without the
// trailing dots and spaces that Win32 drops, where something is left of
// it. Needed because the \\?\ form looks the name up exactly.
std::wstring as_win32_finds(std::wstring_view path);

bool write_to(HANDLE handle, const char* data, std::size_t size);

// Asks the file system to put the directory's entries on the disk, which
// NTFS and ReFS do for a directory opened for writing with backup semantics.
// Where the system does not offer it (no right to open the directory so, or
// a file system without directory flushes: FAT, many shares), there is
// nothing more to ask for; any other failure means the rename may be lost.
bool flush_directory(const wchar_t* path);

}  // namespace platform
