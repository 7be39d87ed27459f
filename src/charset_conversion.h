// SPDX-License-Identifier: MIT
// A conversion between two of the system's character sets, with iconv where
// the program is built with it. The static build has none: a program linked
// statically cannot load the system's iconv modules safely, and falls back on
// UTF-8 and the C locale's texts instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether the program is built with iconv.
extern const bool has_iconv;

// iconv keeps state, so each thread converts with its own.
class CharsetConversion {
  public:
    CharsetConversion(const char* to, const char* from);
    ~CharsetConversion();
    CharsetConversion(const CharsetConversion&) = delete;
    CharsetConversion& operator=(const CharsetConversion&) = delete;

    // False when the system (or the build) cannot convert between the two.
    bool usable() const;
    // `input` converted whole from the initial state; nothing when any of it
    // does not convert.
    std::optional<std::string> convert(std::string_view input);
    // `input` as the next piece of a stream, such as one character; nothing
    // when it does not convert.
    std::optional<std::string> convert_next(std::string_view input);
    // What brings the stream back to its initial shift state.
    std::string finish();

  private:
    void* cd_;
};

}  // namespace platform
