// SPDX-License-Identifier: MIT
// How a share's client spells the names it lists and looks up. smbnetfs
// lists '%' as %25 and '@' as %40, and reads every %XX back in a name it is
// asked for: its listing must be read back to the names the share holds
// before their keys are taken, and a name sent to it must be escaped, or
// "100%41.flv" would reach "100A.flv". Elsewhere a name is its bytes, and
// "%25" is a name like any other.
#pragma once

#include <string>
#include <string_view>

#include "folders.h"

enum class NameEscapes { none, percent };

// How the client of the file system `directory` lies on spells names.
NameEscapes name_escapes_of(platform::Folders& disk, const platform::Directory& directory);

// A name as the listing shows it, read back to the name the file system
// holds.
std::string unescaped(std::string_view listed, NameEscapes escapes);

// A name the file system holds, spelled as its client is to be asked for it
// and as its listing shows it.
std::string escaped(std::string_view name, NameEscapes escapes);
