// SPDX-License-Identifier: MIT
// Text on Windows: names are UTF-16, CP932 and the ANSI code page by
// MultiByteToWideChar, normalization and case by the Win32 API.
#include <windows.h>

#include <algorithm>
#include <array>

#include "text_conversion.h"
#include "windows_calls.h"

namespace platform {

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

}  // namespace platform
