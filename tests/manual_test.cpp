// SPDX-License-Identifier: MIT
// The manual pages describe every message the tool can print, in the words
// the tool prints it.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "expected_output.h"
#include "messages.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The roff source with the marks that only tell roff where it may break a
// line taken out, and each \- (the minus sign of an option, where a plain -
// would print as a hyphen) and \e read as the - and the \ they print, so
// that a message reads as the tool prints it.
std::string unescaped(std::string_view source) {
    std::string text;
    for (std::size_t at = 0; at < source.size(); ++at) {
        const char next = at + 1 < source.size() ? source[at + 1] : '\0';
        if (source[at] != '\\' || (next != ':' && next != '-' && next != 'e')) {
            text += source[at];
            continue;
        }
        if (next != ':') {
            text += next == 'e' ? '\\' : '-';
        }
        ++at;
    }
    return text;
}

std::string manual_text(const std::string& path) {
    return unescaped(file_text(path));
}

// A manual page as the build made it from its template and the table.
std::string built_page(const char* relative) {
    return std::string(QXTIDY_MANUAL_DIR) + "/" + relative;
}

constexpr const char* BUILT_PAGES[]{"qxtidy.1", "ja/qxtidy.1"};

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            lines.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// messages.h declares the messages from the table itself; a declaration
// kept there by hand beside it (one a merge brings back) would name a
// message that all_messages(), and so the manual and the byte tests, may
// not go through.
TEST(Manual, MessagesAreDeclaredFromTheTableAlone) {
    std::ifstream in(std::string(QXTIDY_SOURCE_DIR) + "/src/messages.h", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find("const Message MSG_"), std::string::npos) << line;
    }
    EXPECT_FALSE(all_messages().empty());
}

// A message's text as the tool prints it: the usage with its option lines.
std::string printed_text(const Message* message) {
    return message == &MSG_USAGE ? usage_in_utf8({}) : std::string(message->text);
}

TEST(Manual, EveryMessageIsInBothManualPages) {
    for (const char* page : BUILT_PAGES) {
        const std::string text = manual_text(built_page(page));
        for (const Message* message : all_messages()) {
            for (const std::string& line : lines_of(printed_text(message))) {
                EXPECT_NE(text.find(".B \"" + line + "\"\n"), std::string::npos)
                    << page << " lacks: " << line;
            }
        }
    }
}

// The usage is shown as --help prints it, line for line, unfilled.
TEST(Manual, BothManualPagesShowTheHelpText) {
    std::string shown = ".nf\n";
    for (const std::string& line : lines_of(usage_in_utf8({}))) {
        shown += ".B \"" + line + "\"\n";
    }
    shown += ".fi\n";
    EXPECT_GT(shown.size(), 200u);
    for (const char* page : BUILT_PAGES) {
        EXPECT_NE(manual_text(built_page(page)).find(shown), std::string::npos) << page;
    }
}

// The pages take the messages from the table alone: a line kept by hand in
// a template would go stale beside the one the build writes. Each section
// of MESSAGES the templates name is written in.
TEST(Manual, TemplatesHoldNoMessageAndEverySectionIsWritten) {
    for (const char* page : BUILT_PAGES) {
        const std::string source = std::string(QXTIDY_SOURCE_DIR) + "/docs/man/" + page + ".in";
        const std::string template_text = manual_text(source);
        EXPECT_NE(template_text.find(".\\\" messages: failure\n"), std::string::npos) << source;
        for (const Message* message : all_messages()) {
            for (const std::string& line : lines_of(printed_text(message))) {
                EXPECT_EQ(template_text.find(".B \"" + line + "\"\n"), std::string::npos)
                    << source << " holds: " << line;
            }
        }
        EXPECT_EQ(file_text(built_page(page)).find(".\\\" messages: "), std::string::npos) << page;
    }
}

// A message line wider than the English page's text is set ragged: a
// Japanese line has no spaces for justification to spread. The usage,
// unfilled, keeps its lines whole.
TEST(Manual, EnglishPageSetsLongMessageLinesRagged) {
    constexpr std::size_t TEXT_COLUMNS = 78 - 7;
    bool ragged = false;
    bool unfilled = false;
    std::size_t long_lines = 0;
    for (const std::string& line : lines_of(file_text(built_page("qxtidy.1")))) {
        ragged = line == ".na" || (ragged && line != ".ad");
        unfilled = line == ".nf" || (unfilled && line != ".fi");
        if (unfilled || !line.starts_with(".B \"")) {
            continue;
        }
        std::size_t columns = 0;
        for (char byte : unescaped(line.substr(4, line.size() - 5))) {
            const auto code = static_cast<unsigned char>(byte);
            columns += code < 0x80 ? 1 : (code & 0xC0) == 0xC0 ? 2 : 0;
        }
        if (columns > TEXT_COLUMNS) {
            ++long_lines;
            EXPECT_TRUE(ragged) << line;
        }
    }
    EXPECT_GT(long_lines, 0u);
}

// groff puts a space where the source breaks a line of text, which shows in
// Japanese, written without spaces: a line of the Japanese page that ends in
// Japanese and is followed by more text joins it with \c.
TEST(Manual, JapanesePageBreaksNoSentenceWithASpace) {
    std::ifstream in(built_page("ja/qxtidy.1"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    auto is_text = [](const std::string& line) { return !line.empty() && line[0] != '.'; };
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_text(line) && is_text(lines[i + 1]) &&
            static_cast<unsigned char>(line.back()) >= 0x80) {
            EXPECT_TRUE(line.ends_with("\\c")) << "line " << i + 1 << ": " << line;
        }
    }
    EXPECT_GT(lines.size(), 100u);
}

// The packages, --version and VERSIONINFO say the project's version; the
// changelog's newest release must be that one, or the Debian changelog and
// the release notes would describe another.
TEST(Changelog, NewestReleaseIsTheToolsVersion) {
    const std::string changelog = file_text(std::string(QXTIDY_SOURCE_DIR) + "/CHANGELOG.md");
    std::string newest;
    for (const std::string& line : lines_of(changelog)) {
        if (line.starts_with("## [") && !line.starts_with("## [Unreleased]")) {
            newest = line;
            break;
        }
    }
    EXPECT_TRUE(newest.starts_with("## [" + std::string(QXTIDY_VERSION) + "] - ")) << newest;
}

}  // namespace
