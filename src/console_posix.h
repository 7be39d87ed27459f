// SPDX-License-Identifier: MIT
// The POSIX console: the tool's CP932 text written in the character set of
// the user's locale, to a terminal, a pipe or a file alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charset_conversion.h"

namespace platform {

// Converts a stream of CP932 bytes into a locale's character set, piece by
// piece. A character split between two pieces is held back until the rest of
// it arrives; a character that does not convert is shown as its bytes in the
// form \xNN, never dropped, and so is every control byte but LF. UTF-8 and
// CP932 go by the compiled-in table; another character set by iconv. A
// locale that cannot show Japanese at all (ASCII, as the C locale and a
// locale that is not installed have it) gets UTF-8, and so does a character
// set that the program cannot convert into (the static build has no iconv).
class OutputText {
  public:
    explicit OutputText(std::string_view codeset);

    std::string convert(std::string_view bytes);
    // What is still held back at the end of the output.
    std::string finish();

  private:
    enum class Target { utf8, cp932, other };

    void convert_text(std::string_view bytes, std::string& output);
    std::optional<std::string> shown(char32_t code_point);
    // Adds `code_point` as the target shows it; false where it cannot.
    bool append_shown(char32_t code_point, std::string& output);

    Target target_;
    std::unique_ptr<CharsetConversion> conversion_;
    std::string held_;
};

// The character set of the user's locale (LC_CTYPE as the environment sets
// it), read without changing the process's own locale; empty when the
// locale is not installed.
std::string locale_codeset();

// How a standard stream in a locale of `codeset` is written: nothing for the
// CP932 bytes as they are (a CP932 locale's pipe or file), else the
// conversion. A terminal gets its control bytes escaped even in CP932.
std::unique_ptr<OutputText> output_text_for(std::string_view codeset, bool terminal);

// Whether a locale in this character set shows CP932 bytes as they are.
bool shows_cp932(std::string_view codeset);

// Whether the character set is UTF-8.
bool shows_utf8(std::string_view codeset);

// Whether the character set is ASCII, or unknown (empty).
bool is_ascii(std::string_view codeset);

}  // namespace platform
