// SPDX-License-Identifier: MIT
// The POSIX console: the tool's CP932 text shown on a terminal whose locale
// uses another character set. Redirected output is never converted.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace platform {

// Converts a stream of CP932 bytes into a terminal's character set, piece by
// piece. A character split between two pieces is held back until the rest of
// it arrives; a character that does not convert is shown as its bytes in the
// form \xNN, never dropped, and so is every control byte but LF.
class TerminalText {
  public:
    explicit TerminalText(const char* codeset);
    ~TerminalText();
    TerminalText(const TerminalText&) = delete;
    TerminalText& operator=(const TerminalText&) = delete;

    // False when the system cannot convert into `codeset`.
    bool usable() const;
    std::string convert(std::string_view bytes);
    // What is still held back at the end of the output.
    std::string finish();

  private:
    void convert_text(std::string_view bytes, std::string& output);

    iconv_t cd_;
    std::string held_;
};

// The character set of the user's locale (LC_CTYPE as the environment sets
// it), read without changing the process's own locale.
std::string locale_codeset();

// Whether a terminal in this character set shows CP932 bytes as they are.
bool shows_cp932(std::string_view codeset);

}  // namespace platform
