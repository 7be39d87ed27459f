// SPDX-License-Identifier: MIT
// Writes a manual page from its template and the message table, at build
// time, on the build machine:
//
//   manual_page english|japanese <template> <page>
//
// Each line `.\" messages: <section>` of the template becomes the entries
// of the table that `section` lists, in the table's order: the message's
// lines as the tool prints them, those of its followers after them, and its
// explanation in the page's language. Everything else is copied as it is.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "usage_text.h"

namespace {

struct Entry {
    std::string_view name;
    std::string_view text;
    std::string_view section;
    std::string_view followers;
    std::string_view english;
    std::string_view japanese;
};

constexpr Entry TABLE[]{
#define MESSAGE(name, text, stream, section, followers, english, japanese) \
    {#name, text, #section, followers, english, japanese},
#include "messages.def"
#undef MESSAGE
};

constexpr std::string_view MARKER = ".\\\" messages: ";
// The usage keeps its line breaks, which line up its options.
constexpr std::string_view UNFILLED_SECTION = "help_output";
// The columns a line of the page holds beside the indent of its paragraphs.
constexpr std::size_t TEXT_WIDTH = 78 - 7;

struct Language {
    std::string_view Entry::*explanation;
    // The English page is justified, which would spread a message line that
    // must break at its few spaces: such lines are set ragged. The Japanese
    // page is ragged throughout.
    bool ragged_long_lines;
};

struct Failure {
    std::string what;
};

// The non-empty parts of `text` between the `separator`s.
std::vector<std::string_view> parts_of(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) {
            parts.push_back(text.substr(0, end));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

bool starts_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// The columns a terminal gives the line: two for each character beyond
// ASCII, all of them full-width in the messages.
std::size_t width_of(std::string_view line) {
    std::size_t width = 0;
    for (char byte : line) {
        if (starts_character(byte)) {
            width += static_cast<unsigned char>(byte) < 0x80 ? 1 : 2;
        }
    }
    return width;
}

// The bytes of the mark that `rest` begins with if roff may break the line
// after it, or 0: roff breaks lines at spaces only, and Japanese breaks
// after 、 and 。, and after a ） that more Japanese follows.
std::size_t break_mark(std::string_view rest) {
    for (std::string_view mark : {"、", "。", "）"}) {
        if (!rest.starts_with(mark) || rest.size() == mark.size()) {
            continue;
        }
        const std::string_view next = rest.substr(mark.size());
        const bool japanese_follows = static_cast<unsigned char>(next[0]) >= 0x80 &&
                                      !next.starts_with("、") && !next.starts_with("。");
        return mark != "）" || japanese_follows ? mark.size() : 0;
    }
    return 0;
}

// The line as the argument of .B: a backslash, a minus and a quote printed
// as they are, and the places to break marked.
std::string quoted(std::string_view line) {
    std::string roff = "\"";
    for (std::size_t at = 0; at < line.size(); ++at) {
        const std::string_view rest = line.substr(at);
        if (const std::size_t mark = break_mark(rest)) {
            roff.append(rest.substr(0, mark)).append("\\:");
            at += mark - 1;
        } else if (rest[0] == '\\') {
            roff += "\\e";
        } else if (rest[0] == '-') {
            roff += "\\-";
        } else if (rest[0] == '"') {
            roff += "\\(dq";
        } else {
            roff += rest[0];
        }
    }
    return roff + "\"";
}

const Entry& entry_named(std::string_view name) {
    for (const Entry& entry : TABLE) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw Failure{"no message " + std::string(name) + " to follow another"};
}

// The message's text as the tool prints it: the usage with its option
// lines and the platform's spellings, which the tool fills in from the
// table of options as well.
std::string printed_text(const Entry& entry) {
    std::string text(entry.text);
    if (entry.name == "MSG_USAGE") {
        // The pages show the options as a POSIX usage does.
        for (const std::string& part : {option_lines({}), native_spellings()}) {
            text.replace(text.find("%s"), 2, part);
        }
    }
    return text;
}

// The lines the page shows for `leader`: its own, then its followers'.
std::vector<std::string> shown_lines(const Entry& leader) {
    std::vector<std::string> lines;
    const std::string own = printed_text(leader);
    for (std::string_view line : parts_of(own, '\n')) {
        lines.emplace_back(line);
    }
    for (std::string_view name : parts_of(leader.followers, ' ')) {
        const std::string followed = printed_text(entry_named(name));
        for (std::string_view line : parts_of(followed, '\n')) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

void write_lines(std::ostream& out, const std::vector<std::string>& lines, bool unfilled,
                 const Language& language) {
    if (unfilled) {
        out << ".nf\n";
        for (const std::string& line : lines) {
            out << ".B " << quoted(line) << "\n";
        }
        out << ".fi\n";
        return;
    }
    bool ragged = false;
    for (const std::string& line : lines) {
        ragged |= language.ragged_long_lines && width_of(line) > TEXT_WIDTH;
    }
    out << (ragged ? ".na\n" : "");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << (i > 0 ? ".br\n" : "") << ".B " << quoted(lines[i]) << "\n";
    }
    out << (ragged ? ".ad\n" : "");
}

void write_section(std::ostream& out, std::string_view section, const Language& language) {
    for (const Entry& entry : TABLE) {
        const std::string_view explanation = entry.*language.explanation;
        if (entry.section != section || explanation.empty()) {
            continue;
        }
        out << ".PP\n";
        write_lines(out, shown_lines(entry), section == UNFILLED_SECTION, language);
        out << ".RS\n" << explanation << "\n.RE\n";
    }
}

// Copies the template to `out`, the sections of MESSAGES written in; every
// message with an explanation must have its section there.
void write_page(std::istream& in, std::ostream& out, const Language& language) {
    std::set<std::string, std::less<>> written;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(MARKER)) {
            out << line << "\n";
            continue;
        }
        const std::string_view section = std::string_view(line).substr(MARKER.size());
        write_section(out, section, language);
        written.emplace(section);
    }
    for (const Entry& entry : TABLE) {
        if (!(entry.*language.explanation).empty() && !written.contains(entry.section)) {
            throw Failure{std::string(entry.name) + ": the template has no section " +
                          std::string(entry.section)};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view language_name = argc == 4 ? argv[1] : "";
    if (language_name != "english" && language_name != "japanese") {
        std::cerr << "usage: manual_page english|japanese <template> <page>\n";
        return 2;
    }
    const Language language = language_name == "english" ? Language{&Entry::english, true}
                                                         : Language{&Entry::japanese, false};
    try {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            throw Failure{"cannot read " + std::string(argv[2])};
        }
        std::ofstream out(argv[3], std::ios::binary);
        write_page(in, out, language);
        out.close();
        if (!out) {
            throw Failure{"cannot write " + std::string(argv[3])};
        }
    } catch (const Failure& failure) {
        std::remove(argv[3]);
        std::cerr << "manual_page: " << failure.what << "\n";
        return 1;
    }
    return 0;
}
