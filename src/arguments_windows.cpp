// SPDX-License-Identifier: MIT
// The command line and the working directory on Windows: the wide command
// line, carried as UTF-8.
#include <windows.h>

#include <shellapi.h>
#include <memory>
#include <new>

#include "arguments.h"
#include "text_conversion.h"
#include "windows_calls.h"

namespace platform {

namespace {

// What the conversion of an argument puts where UTF-8 could not carry it.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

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

Status change_directory(const std::string& path) {
    // No folder has a name that the argument does not carry exactly.
    std::optional<std::wstring> wide = exact_argument(path);
    if (!wide) {
        return SystemError{ERROR_INVALID_NAME};
    }
    if (!SetCurrentDirectoryW(wide->c_str())) {
        return windows_error();
    }
    return {};
}

Result<std::string> working_directory() {
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(length, L'\0');
    DWORD written = length == 0 ? 0 : GetCurrentDirectoryW(length, path.data());
    if (written == 0 || written >= length) {
        return windows_error();
    }
    path.resize(written);
    std::optional<std::string> utf8 = to_utf8(path);
    if (!utf8) {
        return windows_error();
    }
    return *utf8;
}

std::string argument_in_cp932(const std::string& argument) {
    return utf8_to_cp932(argument);
}

}  // namespace platform
