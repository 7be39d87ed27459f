// SPDX-License-Identifier: MIT
// What the tool prints for the common steps of a run, made from the message
// table, for the tests that compare a run's output byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "messages.h"
#include "text_conversion.h"
#include "usage_text.h"

// An entry as it is read.
inline std::string read_report(std::string_view name) {
    return format_message(MSG_CURRENT_NAME, name);
}

// An entry whose video is gone: read, found missing, its thumbnail removed.
inline std::string missing_report(std::string_view name) {
    return read_report(name) + format_message(MSG_VIDEO_MISSING, name) +
           format_message(MSG_DELETE_THUMBNAIL);
}

// The new list without `lines`, put in the old one's place, and where the
// old one and the `held` thumbnails taken out of pic are kept.
inline std::string rewrite_report(const std::vector<std::int32_t>& lines, std::int32_t held) {
    std::string text = format_message(MSG_REMOVING_ENTRIES);
    for (std::int32_t line : lines) {
        text += format_message(MSG_LINE_DELETED, line);
    }
    return text + format_message(MSG_REPLACING_LIST) + format_message(MSG_DONE) +
           format_message(MSG_BACKUP_KEPT, static_cast<std::int32_t>(lines.size()), held);
}

// The same where each line removed had one thumbnail.
inline std::string rewrite_report(const std::vector<std::int32_t>& lines) {
    return rewrite_report(lines, static_cast<std::int32_t>(lines.size()));
}

// After a tidy's last line: the `held` thumbnails of the tidy before it are
// deleted, and that tidy can no longer be undone.
inline std::string earlier_tidy_deleted(std::int32_t held) {
    return format_message(MSG_EARLIER_TIDY_DELETED, held);
}

// The usage as UTF-8, as the message table and the table of options write
// it: the tool fills in the option lines, with the switch character
// `switch_prefix` where the platform has one, and the platform's spellings.
inline std::string usage_in_utf8(std::string_view switch_prefix) {
    std::string usage(MSG_USAGE.text);
    for (const std::string& part : {option_lines(switch_prefix), native_spellings()}) {
        usage.replace(usage.find("%s"), 2, part);
    }
    return usage;
}

// The usage as --help prints it on this platform, in CP932.
inline std::string usage_report() {
    return platform::utf8_to_cp932(usage_in_utf8(platform::native_switch_prefix));
}
