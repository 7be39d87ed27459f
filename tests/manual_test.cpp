// The manual pages describe every message the tool can print, in the words
// the tool prints it.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "messages.h"

namespace {

// The roff source with the marks that only tell roff where it may break a
// line taken out, and each \- (the minus sign of an option, where a plain -
// would print as a hyphen) read as the - it prints, so that a message reads
// as the tool prints it.
std::string manual_text(const char* relative) {
    std::ifstream in(std::string(QXTIDY_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t at = text.find("\\:"); at != std::string::npos; at = text.find("\\:", at)) {
        text.erase(at, 2);
    }
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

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

TEST(Manual, EveryMessageIsInBothManualPages) {
    for (const char* manual : {"docs/man/qxtidy.1.in", "docs/man/ja/qxtidy.1.in"}) {
        const std::string text = manual_text(manual);
        for (const Message* message : all_messages()) {
            for (const std::string& line : lines_of(message->text)) {
                EXPECT_NE(text.find(".B \"" + line + "\"\n"), std::string::npos)
                    << manual << " lacks: " << line;
            }
        }
    }
}

}  // namespace
