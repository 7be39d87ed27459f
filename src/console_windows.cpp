// SPDX-License-Identifier: MIT
// The console on Windows: UTF-16 to a console that shows no CP932, the
// window held open where it would close unread, and Ctrl+C.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "console.h"
#include "console_window.h"
#include "windows_calls.h"

namespace platform {

namespace {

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
    const Result<File> console =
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

void hold_console_window(std::string_view prompt) {
    if (!console_window_closes_unread(console_facts())) {
        return;
    }
    write_standard_error(prompt);
    wait_for_key();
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

}  // namespace platform
