// SPDX-License-Identifier: MIT
// GetLastError(), and its text in the user's language.
#include <windows.h>

#include "system_error.h"
#include "windows_calls.h"

namespace platform {

// Code 0 gives an empty string. Otherwise the system's text is returned in CP932, and "error "
// plus the number, such as "error 5", stands in when there is no text or it cannot be encoded.
std::string error_text(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    std::array<wchar_t, 512> text;
    // The argument list is null, so inserts such as %1 must be left unexpanded. A failed call
    // returns 0, as it does for a text too long for the buffer.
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

// Lets look() report a path that leaves movie without asking the system.
const SystemError access_denied{ERROR_ACCESS_DENIED};
const SystemError name_exists{ERROR_ALREADY_EXISTS};

// probe_of_failure() takes these codes as proof that a video is gone, so its entry leaves the
// list. A code that leaves doubt must not be added.
bool is_not_there(SystemError error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ||
           error.code == ERROR_INVALID_NAME;
}

// A file another process holds open does exist, so probe_of_failure() counts it as present.
bool is_held_open(SystemError error) {
    return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
}

bool is_in_use(SystemError error) {
    return is_held_open(error);
}

bool is_write_refused(SystemError error) {
    return error.code == ERROR_ACCESS_DENIED || error.code == ERROR_WRITE_PROTECT;
}

bool is_no_answer(SystemError error) {
    switch (error.code) {
        case ERROR_NETNAME_DELETED:
        case ERROR_BAD_NETPATH:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_SEM_TIMEOUT:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_HOST_UNREACHABLE:
        case ERROR_CONNECTION_ABORTED:
        case ERROR_NETWORK_BUSY:
        case ERROR_REM_NOT_LIST:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_NET_RESP:
        case ERROR_VC_DISCONNECTED:
        case ERROR_IO_DEVICE:
            return true;
        default:
            return false;
    }
}

// A too long name counts here but not in is_not_there(), so a look that fails with it stays
// uncertain.
bool no_file_can_have_name(SystemError error) {
    return error.code == ERROR_FILENAME_EXCED_RANGE || error.code == ERROR_INVALID_NAME;
}

NoReplaceRefusal no_replace_refusal(SystemError) {
    return NoReplaceRefusal::none;
}

}  // namespace platform
