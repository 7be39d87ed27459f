// SPDX-License-Identifier: MIT
#include <iconv.h>

#include <array>

#include "charset_conversion.h"

namespace platform {

// Converts text through one iconv descriptor, which the constructor opens and the destructor
// closes. The descriptor carries the shift state from call to call, so the pieces of a stream go
// through convert_next() in order, with finish() last; convert() does the whole sequence for one
// text.
const bool has_iconv = true;

namespace {

iconv_t descriptor(void* cd) {
    return static_cast<iconv_t>(cd);
}

const auto FAILED = static_cast<std::size_t>(-1);

}  // namespace

CharsetConversion::CharsetConversion(const char* to, const char* from)
    : cd_(iconv_open(to, from)) {}

CharsetConversion::~CharsetConversion() {
    if (usable()) {
        iconv_close(descriptor(cd_));
    }
}

bool CharsetConversion::usable() const {
    return descriptor(cd_) != reinterpret_cast<iconv_t>(-1);
}

std::optional<std::string> CharsetConversion::convert(std::string_view input) {
    if (!usable()) {
        return std::nullopt;
    }
    // An earlier call, even a failed one, may have left a shift state behind; all-null arguments
    // reset it.
    iconv(descriptor(cd_), nullptr, nullptr, nullptr, nullptr);
    std::optional<std::string> output = convert_next(input);
    if (output) {
        *output += finish();
    }
    return output;
}

std::optional<std::string> CharsetConversion::convert_next(std::string_view input) {
    if (!usable()) {
        return std::nullopt;
    }
    // Room for four bytes per input byte and four more, so 3 bytes get 16. Output that does not
    // fit fails like invalid input.
    std::string output(input.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    if (iconv(descriptor(cd_), &in, &in_left, &out, &out_left) == FAILED) {
        return std::nullopt;
    }
    output.resize(output.size() - out_left);
    return output;
}

std::string CharsetConversion::finish() {
    if (!usable()) {
        return {};
    }
    std::array<char, 16> buffer;
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    // A null input makes iconv write only the closing shift sequence; out does not move when none
    // is needed, which gives an empty string.
    iconv(descriptor(cd_), nullptr, nullptr, &out, &out_left);
    return std::string(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
}

}  // namespace platform
