// SPDX-License-Identifier: MIT
// The build without iconv: no conversion is usable.
#include "charset_conversion.h"

namespace platform {

const bool has_iconv = false;

CharsetConversion::CharsetConversion(const char*, const char*) : cd_(nullptr) {}

// Nothing to close; the iconv build closes its descriptor here.
CharsetConversion::~CharsetConversion() {}

bool CharsetConversion::usable() const {
    return false;
}

std::optional<std::string> CharsetConversion::convert(std::string_view) {
    return std::nullopt;
}

std::optional<std::string> CharsetConversion::convert_next(std::string_view) {
    return std::nullopt;
}

std::string CharsetConversion::finish() {
    return {};
}

}  // namespace platform
