// SPDX-License-Identifier: MIT
// errno, and its text in the user's language.
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "charset_conversion.h"
#include "console_posix.h"
#include "cp932.h"
#include "system_error.h"

namespace platform {

namespace {

struct FreeLocale {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale>;

}  // namespace

namespace {

// A text of the C library in the user's character set, in CP932. UTF-8 (and
// its subset ASCII) go by the table, so the static build, which has no iconv,
// still gives the user's language.
bool reads_as_utf8(const char* codeset) {
    return shows_utf8(codeset) || is_ascii(codeset);
}

std::optional<std::string> text_in_cp932(const std::string& text, const char* codeset) {
    if (reads_as_utf8(codeset)) {
        return cp932::from_utf8(text, '?');
    }
    if (shows_cp932(codeset)) {
        return text;
    }
    return CharsetConversion("CP932//TRANSLIT", codeset).convert(text);
}

}  // namespace

std::string error_text(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    const int code = static_cast<int>(error.code);
    // The user's language and character set, without changing the process's
    // own locale, which the worker threads may be reading.
    Locale user(newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{}));
    Locale plain(newlocale(LC_ALL_MASK, "C", locale_t{}));
    // The C library converts its message catalogs into the locale's
    // character set with iconv's modules, which a build without iconv must
    // not have it load: there only a UTF-8 locale's texts are read.
    const std::string codeset = user ? locale_codeset() : "";
    if (user && (has_iconv || reads_as_utf8(codeset.c_str()))) {
        const std::string text = strerror_l(code, user.get());
        if (std::optional<std::string> converted = text_in_cp932(text, codeset.c_str())) {
            return *converted;
        }
    }
    return plain ? strerror_l(code, plain.get()) : "error " + std::to_string(code);
}

const SystemError access_denied{EACCES};
const SystemError name_exists{EEXIST};

bool is_not_there(SystemError error) {
    return error.code == ENOENT || error.code == ENOTDIR;
}

// No POSIX system refuses a look at a file that another program holds.
bool is_held_open(SystemError) {
    return false;
}

bool is_in_use(SystemError error) {
    return error.code == EBUSY || error.code == ETXTBSY;
}

bool is_write_refused(SystemError error) {
    return error.code == EACCES || error.code == EPERM || error.code == EROFS;
}

bool is_no_answer(SystemError error) {
    switch (error.code) {
        case EIO:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ETIMEDOUT:
        case ECONNABORTED:
        case ECONNRESET:
        case ESTALE:
            return true;
        default:
            return false;
    }
}

bool no_file_can_have_name(SystemError error) {
    return error.code == ENAMETOOLONG || error.code == EILSEQ;
}

NoReplaceRefusal no_replace_refusal(SystemError error) {
    switch (error.code) {
        case ENOSYS:
        case EOPNOTSUPP:
            return NoReplaceRefusal::certain;
        case EINVAL:
            return NoReplaceRefusal::unsure;
        default:
            return NoReplaceRefusal::none;
    }
}

}  // namespace platform
