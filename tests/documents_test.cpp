// SPDX-License-Identifier: MIT
// The documents the build writes from the tables (the manual pages for Linux
// and for Windows, the README.txt of the Windows zip and of the NAS
// tarballs) and the README say what the tables say, each for its platform,
// and never that what a tidy holds is deleted.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "messages.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string built(const std::string& relative) {
    return file_text(std::string(QXTIDY_BUILD_DIR) + "/" + relative);
}

// A page's roff with each escape read as what it prints: nothing for the
// marks that only tell roff where a line may break or runs on, and for a
// change of font; the character for the others.
std::string unescaped(std::string_view roff) {
    std::string text;
    for (std::size_t at = 0; at < roff.size(); ++at) {
        if (roff[at] != '\\' || at + 1 == roff.size()) {
            text += roff[at];
            continue;
        }
        const char next = roff[++at];
        if (next == 'e' || next == '-') {
            text += next == 'e' ? '\\' : '-';
        } else if (next == 'f') {
            ++at;
        } else if (roff.substr(at).starts_with("(dq")) {
            text += '"';
            at += 2;
        }
    }
    return text;
}

// What a page prints, near enough to compare words: the requests' names and
// the comments taken out, and no quotes or white space at all, which roff
// spreads as it fills.
std::string printed_words(std::string_view roff) {
    std::string text;
    for (std::size_t start = 0; start < roff.size();) {
        const std::size_t end = std::min(roff.find('\n', start), roff.size());
        std::string_view line = roff.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(".\\\"")) {
            continue;
        }
        if (line.starts_with('.')) {
            line.remove_prefix(std::min(line.find(' '), line.size()));
        }
        std::ranges::copy_if(unescaped(line), std::back_inserter(text),
                             [](char byte) { return byte != ' ' && byte != '"'; });
    }
    return text;
}

std::string without_white_space(std::string_view text) {
    std::string words;
    std::ranges::copy_if(text, std::back_inserter(words),
                         [](char byte) { return byte != ' ' && byte != '\n'; });
    return words;
}

struct Option {
    std::string_view name;
    const char* native;
    std::string_view english;
    std::string_view japanese;
};

constexpr Option OPTIONS[]{
#define OPTION(name, native, letter, placeholder, help, set, argument, summary, english, japanese) \
    {name, native, english, japanese},
#include "options.def"
#undef OPTION
};

struct SharedText {
    std::string_view name;
    std::string_view platform;
    std::string_view english;
    std::string_view japanese;
};

constexpr SharedText TEXTS[]{
#define TEXT(name, platform, english, japanese) {#name, #platform, english, japanese},
#define ROFF(name, platform, english, japanese) {#name, #platform, english, japanese},
#include "documents.def"
#undef ROFF
#undef TEXT
};

const SharedText& text_for(std::string_view name, std::string_view platform) {
    for (const SharedText& text : TEXTS) {
        if (text.name == name && (text.platform == "any" || text.platform == platform)) {
            return text;
        }
    }
    ADD_FAILURE() << "no text " << name << " for " << platform;
    return TEXTS[0];
}

struct Page {
    const char* path;
    const char* platform;
    bool japanese;
};

constexpr Page PAGES[]{{"man/qxtidy.1", "posix", false},
                       {"man/ja/qxtidy.1", "posix", true},
                       {"man-windows/qxtidy.1", "windows", false},
                       {"man-windows/ja/qxtidy.1", "windows", true}};

// Each option of the table has its long help in the page of its language,
// under a heading that on Windows gives its native spelling too, and the
// Windows README lists its spellings in both languages.
TEST(Documents, ListEveryOptionOfTheTable) {
    const std::string readme = built("README-windows.txt");
    for (const Page& page : PAGES) {
        const std::string roff = built(page.path);
        for (const Option& option : OPTIONS) {
            const std::string_view help = page.japanese ? option.japanese : option.english;
            EXPECT_NE(roff.find(std::string(help)), std::string::npos)
                << page.path << " lacks the help of --" << option.name;
            if (!option.native) {
                continue;
            }
            const std::string heading =
                ", \\fB/" + std::regex_replace(option.native, std::regex("-"), "\\-") + "\\fR\n";
            EXPECT_EQ(roff.find(heading) != std::string::npos,
                      std::string_view(page.platform) == "windows")
                << page.path << ": /" << option.native;
        }
    }
    for (const Option& option : OPTIONS) {
        const std::string spelling = "--" + std::string(option.name) +
                                     (option.native ? ", /" + std::string(option.native) : "");
        std::size_t lists = 0;
        for (std::size_t at = readme.find(spelling); at != std::string::npos;
             at = readme.find(spelling, at + 1)) {
            ++lists;
        }
        EXPECT_EQ(lists, 2u) << spelling;
    }
}

// Where each document takes the texts on a tidy and its undo from.
struct Uses {
    const char* document;
    const char* platform;
    std::vector<std::string_view> texts;
};

// What a tidy does, what it keeps and how --undo brings it back is written
// once: the pages and the README.txt files hold it as the table has it.
TEST(Documents, TellWhatATidyKeepsInTheSharedWords) {
    for (const Page& page : PAGES) {
        const std::string words = printed_words(built(page.path));
        for (std::string_view name : {"tidy", "undo", "undo_by_hand"}) {
            const SharedText& text = text_for(name, page.platform);
            const std::string shared =
                without_white_space(page.japanese ? text.japanese : text.english);
            EXPECT_NE(words.find(shared), std::string::npos) << page.path << " lacks " << name;
        }
    }
    const Uses plain[]{{"README-windows.txt", "windows", {"tidy", "undo", "undo_by_hand"}},
                       {"README-nas.txt", "posix", {"tidy", "undo"}}};
    for (const Uses& uses : plain) {
        const std::string words = without_white_space(built(uses.document));
        for (std::string_view name : uses.texts) {
            const SharedText& text = text_for(name, uses.platform);
            for (std::string_view language : {text.english, text.japanese}) {
                EXPECT_NE(words.find(without_white_space(language)), std::string::npos)
                    << uses.document << " lacks " << name;
            }
        }
    }
}

// The manual in the Windows zip is written for Windows: none of the Linux
// notes on locales and man, which the Linux pages keep.
TEST(Documents, WindowsManualLeavesOutTheLinuxNotes) {
    // Each in English, then in Japanese.
    const std::pair<std::string_view, std::string_view> linux_only[]{
        {"LC_ALL", "LC_ALL"},
        {"localedef", "localedef"},
        {"ja_JP.SJIS", "ja_JP.SJIS"},
        {"iconv (1)", "iconv (1)"},
        {"mv qx_flv_list.dat.bak", "mv qx_flv_list.dat.bak"},
        {"~/videos", "~/videos"},
        {"Run as root", "root で実行"},
        {"On a share mounted by smbnetfs", "smbnetfs でマウントした共有フォルダ"}};
    for (const auto& [english, japanese] : linux_only) {
        for (const Page& page : PAGES) {
            const std::string_view note = page.japanese ? japanese : english;
            const bool found = built(page.path).find(note) != std::string::npos;
            EXPECT_EQ(found, std::string_view(page.platform) == "posix")
                << page.path << ": " << note;
        }
    }
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            lines.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

struct Explained {
    std::string_view name;
    std::string_view english;
    std::string_view japanese;
    std::string_view platform;
};

constexpr Explained EXPLAINED[]{
#define MESSAGE(name, text, stream, section, followers, english, japanese, ...) \
    {#name, english, japanese, "" #__VA_ARGS__},
#include "messages.def"
#undef MESSAGE
};

// The Windows manual explains every message that Windows can print, and none
// that only POSIX systems print; the Linux pages explain them all.
TEST(Documents, ExplainTheMessagesOfTheirPlatform) {
    for (const Page& page : PAGES) {
        const std::string roff = built(page.path);
        for (const Explained& message : EXPLAINED) {
            const std::string explanation(page.japanese ? message.japanese : message.english);
            if (explanation.empty()) {
                continue;
            }
            const bool expected =
                message.platform.empty() || message.platform == std::string_view(page.platform);
            EXPECT_EQ(roff.find(".RS\n" + explanation + "\n.RE\n") != std::string::npos, expected)
                << page.path << ": " << message.name;
        }
    }
}

// A sentence of `text`: up to a 。, a ". ", or an empty line.
std::vector<std::string> sentences_of(const std::string& text) {
    static const std::regex END("。|\\.\\s|\n\n|\\.$");
    std::vector<std::string> sentences;
    std::sregex_token_iterator part(text.begin(), text.end(), END, -1);
    for (; part != std::sregex_token_iterator(); ++part) {
        sentences.push_back(*part);
    }
    return sentences;
}

// `text` without the lines of the tool's messages, which stay byte for byte
// as they are ("サムネイルを削除します。"): the explanation beside each says
// what is really done.
std::string without_messages(std::string text) {
    std::vector<std::string> lines;
    for (const Message* message : all_messages()) {
        for (const std::string& line : lines_of(message->text)) {
            lines.push_back(line);
        }
    }
    // A line that is part of a longer one ("%s") goes after it.
    std::ranges::sort(lines, std::ranges::greater{}, &std::string::size);
    for (const std::string& line : lines) {
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) {
            text.erase(at, line.size());
        }
    }
    return text;
}

// The thumbnails a tidy takes out and the list it replaces are held until
// the next tidy, and --undo brings them back: no document calls them
// deleted, in a sentence of its own words. What the next tidy does with
// them the documents call removing for good, so that "deleted" beside a
// thumbnail, the list or its lines is always wrong.
TEST(Documents, NeverSayWhatATidyHoldsIsDeleted) {
    static const std::regex HELD("thumbnail|サムネイル|\\blists?\\b|リスト|\\blines?\\b",
                                 std::regex::icase);
    static const std::regex DELETED("delet|削除", std::regex::icase);
    std::vector<std::pair<std::string, std::string>> documents{
        {"README.md", file_text(std::string(QXTIDY_SOURCE_DIR) + "/README.md")},
        {"README-windows.txt", built("README-windows.txt")},
        {"README-nas.txt", built("README-nas.txt")}};
    for (const Page& page : PAGES) {
        documents.emplace_back(page.path, unescaped(built(page.path)));
    }
    for (const auto& [name, text] : documents) {
        for (const std::string& sentence : sentences_of(without_messages(text))) {
            EXPECT_FALSE(std::regex_search(sentence, HELD) && std::regex_search(sentence, DELETED))
                << name << ": " << sentence;
        }
    }
}

}  // namespace
