// SPDX-License-Identifier: MIT
// The POSIX console: the tool's CP932 text shown on a terminal whose locale
// uses another character set. Redirected output is never converted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charset_conversion.h"

namespace platform {

// Converts a stream of CP932 bytes into a terminal's character set, piece by
// piece. A character split between two pieces is held back until the rest of
// it arrives; a character that does not convert is shown as its bytes in the
// form \xNN, never dropped, and so is every control byte but LF. UTF-8 and
// CP932 go by the compiled-in table; another character set by iconv, and
// where the program has no iconv, the terminal is shown UTF-8.
class TerminalText {
  public:
    explicit TerminalText(const char* codeset);

    // False when the system cannot convert into `codeset`.
    bool usable() const;
    std::string convert(std::string_view bytes);
    // What is still held back at the end of the output.
    std::string finish();

  private:
    enum class Target { utf8, cp932, other };

    void convert_text(std::string_view bytes, std::string& output);
    std::optional<std::string> shown(char32_t code_point);

    Target target_;
    std::unique_ptr<CharsetConversion> conversion_;
    std::string held_;
};

// The character set of the user's locale (LC_CTYPE as the environment sets
// it), read without changing the process's own locale.
std::string locale_codeset();

// Whether a terminal in this character set shows CP932 bytes as they are.
bool shows_cp932(std::string_view codeset);

// Whether the character set is UTF-8.
bool shows_utf8(std::string_view codeset);

}  // namespace platform
