// SPDX-License-Identifier: MIT
#include "usage_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

struct OptionHelp {
    std::string_view name;
    const char* native;
    char letter;
    const char* placeholder;
    std::string_view help;
};

constexpr OptionHelp OPTIONS[] = {
#define OPTION(name, native, letter, placeholder, help, set, ...) \
    {name, native, letter, placeholder, help},
#include "options.def"
#undef OPTION
};

// "  -C, --directory=フォルダ": the option in its spellings, as the usage
// shows it before its help. With a switch character, the platform's own
// spelling first where the option has one: "  /n, -n, --dry-run".
std::string spellings_of(const OptionHelp& option, std::string_view switch_prefix) {
    std::string text;
    if (!switch_prefix.empty()) {
        text = "  ";
        if (option.native) {
            text.append(switch_prefix).append(option.native).append(", ");
        }
        if (option.letter != 0) {
            text.append("-").append(1, option.letter).append(", ");
        }
    } else {
        text = option.letter != 0 ? std::string("  -") + option.letter + ", " : "      ";
    }
    text.append("--").append(option.name);
    if (option.placeholder) {
        text.append("=").append(option.placeholder);
    }
    return text;
}

// The columns `utf8` takes on a console that shows CP932: every character
// beyond ASCII in the usage is a wide one, two columns as two bytes.
std::size_t columns_of(std::string_view utf8) {
    std::size_t columns = 0;
    for (const char byte : utf8) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            columns += 1;
        } else if (value >= 0xC0) {
            columns += 2;
        }
    }
    return columns;
}

}  // namespace

std::string option_lines(std::string_view switch_prefix) {
    std::size_t widest = 0;
    for (const OptionHelp& option : OPTIONS) {
        widest = std::max(widest, columns_of(spellings_of(option, switch_prefix)));
    }
    std::string lines;
    for (const OptionHelp& option : OPTIONS) {
        const std::string spellings = spellings_of(option, switch_prefix);
        lines.append(spellings)
            .append(widest + 2 - columns_of(spellings), ' ')
            .append(option.help)
            .append("\n");
    }
    return lines;
}

std::string native_spellings() {
    std::string spellings;
    for (const OptionHelp& option : OPTIONS) {
        if (option.native) {
            spellings.append(spellings.empty() ? "/" : "、/").append(option.native);
        }
    }
    return spellings;
}
