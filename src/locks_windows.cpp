// SPDX-License-Identifier: MIT
// The run's lock on Windows: a handle that shares nothing, and what the
// registry and the system tell of the machine, its boot and a process.
#include <windows.h>

#include "locks.h"
#include "windows_calls.h"

namespace platform {

std::uint64_t process_number() {
    return GetCurrentProcessId();
}

Result<std::optional<File>> create_locked(const char* name, std::string_view contents) {
    // A handle that shares nothing is the local lock: no other run opens the
    // file while it is open, and a share's server keeps that for all its
    // clients. Opened for deletion too, so that the run removes it through
    // it.
    Result<File> file = wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_WRITE | DELETE, 0,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        switch (file.error().code) {
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
            case ERROR_SHARING_VIOLATION:
                return std::optional<File>();
            default:
                return file.error();
        }
    }
    Status written = write_all(*file, contents.data(), contents.size());
    if (written) {
        written = sync(*file);
    }
    if (!written) {
        static_cast<void>(remove_locked(name, *file));
        return written.error();
    }
    return std::optional(std::move(*file));
}

Result<OpenedLock> open_locked(const char* name, bool exclusive) {
    // A dry run's handle shares reading only; one that takes a stale lock
    // over shares nothing and deletes the file through it.
    Result<File> file =
        wrap(CreateFileW(fixed_name(name).c_str(), GENERIC_READ | (exclusive ? DELETE : 0),
                         exclusive ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        if (file.error().code == ERROR_SHARING_VIOLATION) {
            return OpenedLock{Locking::taken, std::nullopt};
        }
        return file.error();
    }
    std::optional<BY_HANDLE_FILE_INFORMATION> info = information(handle_of(*file));
    if (!info) {
        return windows_error();
    }
    if ((info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return access_denied;
    }
    return OpenedLock{Locking::locked, std::move(*file)};
}

Status remove_locked(const char*, File& file) {
    // No other handle may open the file, not even to delete it: it is
    // marked for deletion through its own, and goes with the last handle.
    FILE_DISPOSITION_INFO disposition{TRUE};
    const Status removed = SetFileInformationByHandle(handle_of(file), FileDispositionInfo,
                                                      &disposition, sizeof disposition)
                               ? Status{}
                               : Status{windows_error()};
    File closed(file.release());
    return removed;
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

}  // namespace platform
