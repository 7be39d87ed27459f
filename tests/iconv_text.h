// SPDX-License-Identifier: MIT
// Text conversion with iconv, for the tests that run on POSIX only.
#pragma once

#include <string>
#include <string_view>

// `bytes` converted from the character set `from` into `to`; throws when
// they do not convert.
std::string iconv_text(const char* to, const char* from, std::string_view bytes);
