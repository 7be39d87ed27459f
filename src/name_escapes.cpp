// SPDX-License-Identifier: MIT
#include "name_escapes.h"
#include "folders.h"

#include <optional>

namespace {

// Translates names between a client's spelling and the file system's own: the type of the mount
// picks the escape mode, which the caller then passes to both conversions. With no escapes each
// returns a plain copy; otherwise unescaping an escaped name gives the first name back.
std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace

NameEscapes name_escapes_of(platform::Folders& disk, const platform::Directory& directory) {
    // An unreadable mount type comes back empty, so it counts as no escapes.
    return disk.file_system_type(directory) == "fuse.smbnetfs" ? NameEscapes::percent
                                                               : NameEscapes::none;
}

std::string unescaped(std::string_view listed, NameEscapes escapes) {
    if (escapes == NameEscapes::none) {
        return std::string(listed);
    }
    std::string name;
    name.reserve(listed.size());
    for (std::size_t at = 0; at < listed.size(); ++at) {
        // Both digits must lie inside the name: "%25" passes at 0 since 2 < 3, while a trailing
        // "%2" stays as it is.
        const bool escape = listed[at] == '%' && at + 2 < listed.size();
        const std::optional<unsigned> high = escape ? hex_digit(listed[at + 1]) : std::nullopt;
        const std::optional<unsigned> low = high ? hex_digit(listed[at + 2]) : std::nullopt;
        if (low) {
            name.push_back(static_cast<char>(*high * 16 + *low));
            // With the loop's own step this passes the whole escape, so decoded bytes are not read
            // again: "%2541" gives "%41", not "A".
            at += 2;
        } else {
            // A '%' that starts no escape is one itself, as the client reads it.
            name.push_back(listed[at]);
        }
    }
    return name;
}

std::string escaped(std::string_view name, NameEscapes escapes) {
    if (escapes == NameEscapes::none) {
        return std::string(name);
    }
    std::string spelled;
    spelled.reserve(name.size());
    for (char c : name) {
        // Escaped even before two hex digits: "%41" goes out as "%2541", or it would be read back
        // as "A".
        if (c == '%') {
            spelled += "%25";
        } else if (c == '@') {
            spelled += "%40";
        } else {
            spelled.push_back(c);
        }
    }
    return spelled;
}
