// SPDX-License-Identifier: MIT
// Writes a document from its template and the tables, at build time, on the
// build machine: a manual page, or a plain text (a README.txt):
//
//   manual_page english|japanese|text posix|windows <template> <output>
//
// The platform is the one the document is for: an entry of the tables
// tagged for the other one is left out. In a manual page,
//
//   .\" messages: <section>  becomes the entries of the message table that
//                            `section` lists, in the table's order: the
//                            message's lines as the tool prints them, those
//                            of its followers after them, and its
//                            explanation in the page's language;
//   .\" options              the options of options.def, each with what the
//                            page says of it;
//   .\" native spellings     the paragraph of the platform's own spellings;
//   .\" text: <name> [<request>]  the shared text `name` of documents.def,
//                            its paragraphs parted by .<request> (PP).
//
// In a plain text, a line `%% options <language>` or `%% text <name>
// <language>` becomes the option list or the shared text in that language,
// indented as the line is. Everything else is copied as it is.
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
    // The one platform that prints it; empty for every platform.
    std::string_view platform;
};

constexpr Entry TABLE[]{
#define MESSAGE(name, text, stream, section, followers, english, japanese, ...) \
    {#name, text, #section, followers, english, japanese, "" #__VA_ARGS__},
#include "messages.def"
#undef MESSAGE
};

// What each option is called and what the documents say of it.
struct Option {
    std::string_view name;
    const char* native;
    char letter;
    const char* placeholder;
    std::string_view help;
    const char* argument;
    std::string_view summary;
    std::string_view english;
    std::string_view japanese;
};

constexpr Option OPTIONS[]{
#define OPTION(name, native, letter, placeholder, help, set, argument, summary, english, japanese) \
    {name, native, letter, placeholder, help, argument, summary, english, japanese},
#include "options.def"
#undef OPTION
};

// A text that several documents share: plain, pre-wrapped lines that a
// plain text shows as they are and a page fills; or roff, for the pages
// alone.
enum class Form { plain, roff };

struct Text {
    std::string_view name;
    std::string_view platform;
    Form form;
    std::string_view english;
    std::string_view japanese;
};

constexpr Text TEXTS[]{
#define TEXT(name, platform, english, japanese) {#name, #platform, Form::plain, english, japanese},
#define ROFF(name, platform, english, japanese) {#name, #platform, Form::roff, english, japanese},
#include "documents.def"
#undef ROFF
#undef TEXT
};

constexpr std::string_view MARKER = ".\\\" messages: ";
constexpr std::string_view OPTIONS_MARKER = ".\\\" options";
constexpr std::string_view NATIVE_MARKER = ".\\\" native spellings";
constexpr std::string_view TEXT_MARKER = ".\\\" text: ";
constexpr std::string_view PLAIN_MARKER = "%% ";
// The column the help of an option starts in, in a plain text's list.
constexpr std::size_t HELP_COLUMN = 20;
// The usage keeps its line breaks, which line up its options.
constexpr std::string_view UNFILLED_SECTION = "help_output";
// The columns a line of the page holds beside the indent of its paragraphs.
constexpr std::size_t TEXT_WIDTH = 78 - 7;

struct Language {
    std::string_view Entry::*explanation;
    std::string_view Option::*long_help;
    std::string_view Text::*text;
    // The English page is justified, which would spread a message line that
    // must break at its few spaces: such lines are set ragged. The Japanese
    // page is ragged throughout, and marks where its lines may break.
    bool japanese;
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

// `line` as roff text: a backslash and a minus printed as they are, within
// quotes a quote too, and with `breaks` the places to break marked.
std::string escaped(std::string_view line, bool breaks, bool in_quotes) {
    std::string roff;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const std::string_view rest = line.substr(at);
        if (const std::size_t mark = breaks ? break_mark(rest) : 0) {
            roff.append(rest.substr(0, mark)).append("\\:");
            at += mark - 1;
        } else if (rest[0] == '\\') {
            roff += "\\e";
        } else if (rest[0] == '-') {
            roff += "\\-";
        } else if (in_quotes && rest[0] == '"') {
            roff += "\\(dq";
        } else {
            roff += rest[0];
        }
    }
    return roff;
}

// The line as the argument of .B, the places to break marked.
std::string quoted(std::string_view line) {
    // Appended, not joined with +: GCC 12 warns falsely of an overlap there.
    std::string roff(1, '"');
    roff += escaped(line, true, true);
    roff += '"';
    return roff;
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
        ragged |= !language.japanese && width_of(line) > TEXT_WIDTH;
    }
    out << (ragged ? ".na\n" : "");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << (i > 0 ? ".br\n" : "") << ".B " << quoted(lines[i]) << "\n";
    }
    out << (ragged ? ".ad\n" : "");
}

std::string_view platform_name(bool windows) {
    return windows ? "windows" : "posix";
}

// The entries of `section` in the table's order, leaving out those that
// only the other platform prints.
void write_section(std::ostream& out, std::string_view section, const Language& language,
                   bool windows) {
    for (const Entry& entry : TABLE) {
        const std::string_view explanation = entry.*language.explanation;
        const bool printed_here =
            entry.platform.empty() || entry.platform == platform_name(windows);
        if (entry.section != section || explanation.empty() || !printed_here) {
            continue;
        }
        out << ".PP\n";
        write_lines(out, shown_lines(entry), section == UNFILLED_SECTION, language);
        out << ".RS\n" << explanation << "\n.RE\n";
    }
}

// The shared text `name` for the platform: the entry tagged for it or for
// any; nothing where only the other platform has one.
const Text* text_named(std::string_view name, bool windows) {
    bool known = false;
    for (const Text& text : TEXTS) {
        if (text.name != name) {
            continue;
        }
        known = true;
        if (text.platform == "any" || text.platform == platform_name(windows)) {
            return &text;
        }
    }
    if (!known) {
        throw Failure{"no shared text " + std::string(name)};
    }
    return nullptr;
}

// A line of plain text as roff: a backslash and a minus printed as they are,
// a line that would be a request kept as text, and in Japanese the places to
// break marked.
std::string roff_line(std::string_view line, bool japanese) {
    const std::string_view request = line.starts_with('.') || line.starts_with('\'') ? "\\&" : "";
    return std::string(request) + escaped(line, japanese, false);
}

bool is_example(const std::vector<std::string_view>& lines) {
    return std::ranges::all_of(lines,
                               [](std::string_view line) { return line.starts_with("    "); });
}

// The paragraphs of a plain text, each its lines.
std::vector<std::vector<std::string_view>> paragraphs_of(std::string_view text) {
    std::vector<std::vector<std::string_view>> paragraphs(1);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.empty() && !paragraphs.back().empty()) {
            paragraphs.emplace_back();
        } else if (!line.empty()) {
            paragraphs.back().push_back(line);
        }
        start = end + 1;
    }
    return paragraphs;
}

bool ends_wide(std::string_view line) {
    return !line.empty() && static_cast<unsigned char>(line.back()) >= 0x80;
}

bool starts_wide(std::string_view line) {
    return !line.empty() && static_cast<unsigned char>(line.front()) >= 0x80;
}

// A plain text as roff: a paragraph's lines filled, an example shown as it
// is, and the paragraphs parted by `request`. A Japanese line that ends in a
// wide character runs on into the next, where it may break, without the
// space roff would put there; before a word in ASCII, with one, but after
// a 、 or a 。.
void write_plain_as_roff(std::ostream& out, std::string_view text, std::string_view request,
                         bool japanese) {
    bool first = true;
    for (const std::vector<std::string_view>& lines : paragraphs_of(text)) {
        if (!first) {
            out << "." << request << "\n";
        }
        first = false;
        if (is_example(lines)) {
            out << ".RS\n.EX\n";
            for (std::string_view line : lines) {
                out << roff_line(line.substr(4), false) << "\n";
            }
            out << ".EE\n.RE\n";
            continue;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool runs_on = japanese && i + 1 < lines.size() && ends_wide(lines[i]);
            const bool before_word = runs_on && !starts_wide(lines[i + 1]) &&
                                     !lines[i].ends_with("、") && !lines[i].ends_with("。");
            out << roff_line(lines[i], japanese)
                << (!runs_on      ? ""
                    : before_word ? " \\c"
                                  : "\\:\\c")
                << "\n";
        }
    }
}

void write_text(std::ostream& out, std::string_view arguments, const Language& language,
                bool windows) {
    const std::vector<std::string_view> words = parts_of(arguments, ' ');
    if (words.empty() || words.size() > 2) {
        throw Failure{"a text marker names a text and at most a request: " +
                      std::string(arguments)};
    }
    const Text* text = text_named(words[0], windows);
    if (!text) {
        return;
    }
    if (text->form == Form::roff) {
        out << (*text).*language.text << "\n";
        return;
    }
    write_plain_as_roff(out, (*text).*language.text, words.size() == 2 ? words[1] : "PP",
                        language.japanese);
}

// "\fB\-C\fR \fIdir\fR, \fB\-\-directory\fR=\fIdir\fR, \fB/n\fR": the
// option's spellings as the page's heading for it.
std::string roff_spellings(const Option& option, const Language& language, bool windows) {
    const char* argument = language.japanese ? option.placeholder : option.argument;
    const std::string named = argument ? std::string("\\fI") + argument + "\\fR" : "";
    std::string heading;
    if (option.letter != 0) {
        heading.append("\\fB\\-").append(1, option.letter).append("\\fR");
        heading.append(named.empty() ? "" : " " + named).append(", ");
    }
    heading.append("\\fB\\-\\-").append(roff_line(option.name, false)).append("\\fR");
    heading.append(named.empty() ? "" : "=" + named);
    if (windows && option.native) {
        heading.append(", \\fB/").append(roff_line(option.native, false)).append("\\fR");
    }
    return heading;
}

void write_options(std::ostream& out, const Language& language, bool windows) {
    for (const Option& option : OPTIONS) {
        out << ".TP\n"
            << roff_spellings(option, language, windows) << "\n"
            << option.*language.long_help << "\n";
    }
}

// "\fB/n\fR, \fB/undo\fR and \fB/?\fR": each option's native spelling, or
// its long one, joined as the language joins a list.
std::string listed(bool natives, const Language& language) {
    std::vector<std::string> spellings;
    for (const Option& option : OPTIONS) {
        if (option.native) {
            spellings.push_back(natives ? "\\fB/" + roff_line(option.native, false) + "\\fR"
                                        : "\\fB\\-\\-" + roff_line(option.name, false) + "\\fR");
        }
    }
    std::string list;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        const bool last = i + 1 == spellings.size();
        list.append(i == 0 ? "" : language.japanese ? "、" : last ? " and " : ", ");
        list.append(spellings[i]);
    }
    return list;
}

void write_native_spellings(std::ostream& out, const Language& language) {
    out << ".PP\n";
    if (language.japanese) {
        out << "Windows では、\\:\\c\nシステム自身のツールの綴りで、\\:\\c\n"
            << listed(true, language) << "（大文字でも）が\\:\\c\n"
            << listed(false, language) << " です。\\:\\c\n"
            << "ほかの \\fB/\\fR で始まる引数はパスで、\\:\\c\n"
               "フォルダでないものは使い方の誤りです。\n";
        return;
    }
    out << "On Windows " << listed(true, language) << " (in any letter case) are "
        << listed(false, language)
        << ",\nas the system's own tools spell them; any other argument beginning with\n"
           ".B /\nis a path, and one that is no folder is a usage error.\n";
}

// Copies the page's template to `out`, the tables written in; every message
// with an explanation must have its section there.
void write_page(std::istream& in, std::ostream& out, const Language& language, bool windows) {
    std::set<std::string, std::less<>> written;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(MARKER)) {
            const std::string_view section = std::string_view(line).substr(MARKER.size());
            write_section(out, section, language, windows);
            written.emplace(section);
        } else if (line == OPTIONS_MARKER) {
            write_options(out, language, windows);
        } else if (line == NATIVE_MARKER) {
            write_native_spellings(out, language);
        } else if (line.starts_with(TEXT_MARKER)) {
            write_text(out, std::string_view(line).substr(TEXT_MARKER.size()), language, windows);
        } else {
            out << line << "\n";
        }
    }
    for (const Entry& entry : TABLE) {
        if (!(entry.*language.explanation).empty() && !written.contains(entry.section)) {
            throw Failure{std::string(entry.name) + ": the template has no section " +
                          std::string(entry.section)};
        }
    }
}

const Language ENGLISH{&Entry::english, &Option::english, &Text::english, false};
const Language JAPANESE{&Entry::japanese, &Option::japanese, &Text::japanese, true};

const Language& language_named(std::string_view name) {
    if (name != "english" && name != "japanese") {
        throw Failure{"no language " + std::string(name)};
    }
    return name == "english" ? ENGLISH : JAPANESE;
}

// "-C フォルダ, --directory=フォルダ, /n": the option's spellings as a plain
// text's list shows them.
std::string plain_spellings(const Option& option, const Language& language, bool windows) {
    const char* argument = language.japanese ? option.placeholder : option.argument;
    std::string spellings;
    if (option.letter != 0) {
        spellings.append("-").append(1, option.letter);
        spellings.append(argument ? std::string(" ") + argument : "").append(", ");
    }
    spellings.append("--").append(option.name).append(argument ? std::string("=") + argument : "");
    if (windows && option.native) {
        spellings.append(", /").append(option.native);
    }
    return spellings;
}

// Each option on a line of its own, its help from HELP_COLUMN on, or on the
// next line where its spellings reach that far.
void write_plain_options(std::ostream& out, const std::string& indent, const Language& language,
                         bool windows) {
    for (const Option& option : OPTIONS) {
        const std::string spellings = plain_spellings(option, language, windows);
        const std::size_t width = width_of(spellings);
        out << indent << spellings;
        if (width + 2 > HELP_COLUMN) {
            out << "\n" << indent << std::string(HELP_COLUMN, ' ');
        } else {
            out << std::string(HELP_COLUMN - width, ' ');
        }
        out << (language.japanese ? option.help : option.summary) << "\n";
    }
}

void write_plain_text(std::ostream& out, const std::string& indent, std::string_view name,
                      const Language& language, bool windows) {
    const Text* text = text_named(name, windows);
    if (!text) {
        return;
    }
    if (text->form != Form::plain) {
        throw Failure{"the text " + std::string(name) + " is roff, for the pages alone"};
    }
    const std::string_view lines = (*text).*language.text;
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string_view line = lines.substr(start, end - start);
        out << (line.empty() ? "" : indent) << line << "\n";
        start = end + 1;
    }
}

// Copies a plain text's template to `out`, its markers written in; the
// blank lines of a shared text are kept as the paragraphs' breaks.
void write_plain(std::istream& in, std::ostream& out, bool windows) {
    for (std::string line; std::getline(in, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || !line.substr(indent).starts_with(PLAIN_MARKER)) {
            out << line << "\n";
            continue;
        }
        const std::string spaces(indent, ' ');
        const std::vector<std::string_view> words =
            parts_of(std::string_view(line).substr(indent + PLAIN_MARKER.size()), ' ');
        if (words.size() == 2 && words[0] == "options") {
            write_plain_options(out, spaces, language_named(words[1]), windows);
        } else if (words.size() == 3 && words[0] == "text") {
            write_plain_text(out, spaces, words[1], language_named(words[2]), windows);
        } else {
            throw Failure{"a marker that is none: " + line};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc == 5 ? argv[1] : "";
    const std::string_view platform = argc == 5 ? argv[2] : "";
    if ((kind != "english" && kind != "japanese" && kind != "text") ||
        (platform != "posix" && platform != "windows")) {
        std::cerr << "usage: manual_page english|japanese|text posix|windows <template> "
                     "<output>\n";
        return 2;
    }
    const bool windows = platform == "windows";
    try {
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            throw Failure{"cannot read " + std::string(argv[3])};
        }
        std::ofstream out(argv[4], std::ios::binary);
        if (kind == "text") {
            write_plain(in, out, windows);
        } else {
            write_page(in, out, language_named(kind), windows);
        }
        out.close();
        if (!out) {
            throw Failure{"cannot write " + std::string(argv[4])};
        }
    } catch (const Failure& failure) {
        std::remove(argv[4]);
        std::cerr << "manual_page: " << failure.what << "\n";
        return 1;
    }
    return 0;
}
