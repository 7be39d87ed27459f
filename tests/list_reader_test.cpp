// SPDX-License-Identifier: MIT
#include "list_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "collection.h"
#include "test_platform.h"

namespace {

// Fifteen prefix bytes with no '<' in them.
const std::string PREFIX = "123456789012345";
// The prefix the sample collection uses: the '<' at byte 0 swallows the
// '<' at byte 8, so names start cleanly at byte 15.
const std::string TITLE_PREFIX = "<movie> <title>";
// A prefix ending in an opening title tag whose '<' at byte 8 is tested and
// swallows bytes 9 to 16, the first two bytes of the name among them.
const std::string OPEN_TITLE_PREFIX = "12345678<title>";

// Joins what the reader returns with the names it fills in, so that one comparison covers a whole
// line. The defaulted == compares field by field, and a wrong length fails a case even where the
// name is right.
struct Scan {
    LineKind kind;
    std::string name;
    std::int64_t name_length;
    bool has_content;
    std::string in_other_layout;
    bool operator==(const Scan&) const = default;
};

// Lets GoogleTest show a scan as text when a comparison fails. The kind is a scoped enum, which
// has no stream output of its own, hence the cast to int.
std::ostream& operator<<(std::ostream& out, const Scan& scan) {
    return out << static_cast<int>(scan.kind) << " \"" << scan.name << "\" " << scan.name_length
               << " " << scan.has_content << " \"" << scan.in_other_layout << "\"";
}

// The expected scan of a line with a name. The second argument stays empty where no other name is
// expected, and the length counts bytes, so the four kanji and ".flv" make 12.
Scan entry(std::string name, std::string in_other_layout = "") {
    // Taken before the move below: once moved from, the string's size can't be relied on.
    auto length = static_cast<std::int64_t>(name.size());
    return {LineKind::entry, std::move(name), length, true, std::move(in_other_layout)};
}

// The expected scan of a line without a name. has_content tells a line holding text from a blank
// one, and "\r\n" counts as blank.
Scan no_name(bool has_content) {
    return {LineKind::no_name, "", 0, has_content, ""};
}

// Scans every line of `bytes` up to and including the end of the list.
std::vector<Scan> scan_all(const std::string& bytes) {
    ByteReader list(bytes);
    std::vector<Scan> scans;
    for (;;) {
        // Fresh for each line, so no name carries over from the line before.
        EntryNames names;
        ScannedLine line = scan_entry_line(list, names);
        if (line.kind != LineKind::entry) {
            // Whatever the reader left in the names of a line that is no entry is not part of the
            // comparison.
            names = {};
        }
        scans.push_back(
            {line.kind, names.name, line.name_length, line.has_content, names.in_other_layout});
        // Tested after the push, so the end is the last scan of each result. A last line without a
        // line end therefore gives its own scan first and END after it.
        if (line.kind == LineKind::end_of_list) {
            return scans;
        }
    }
}

const Scan END{LineKind::end_of_list, "", 0, false, ""};

using table_cases::PrintTo;

struct ReaderCase {
    const char* what;
    std::string list;
    std::vector<Scan> expected;
};

class ListReaderScan : public testing::TestWithParam<ReaderCase> {};

// Compares whole vectors, so a line too many, one missing or one out of order fails as well as a
// wrong name.
TEST_P(ListReaderScan, FindsTheNamesOfTheLines) {
    EXPECT_EQ(scan_all(GetParam().list), GetParam().expected);
}

// The bytes are written as escapes so that the source file's encoding can't change them. The '.'
// is no hex digit and so ends the last escape.
const std::string KANJI_NAME = "\x89\xD4\x89\xCE\x91\xE5\x89\xEF.flv";  // 花火大会.flv

// Names are counted from byte 15. In "<movie><title>a.flv" the tag ends after 14 bytes, so the
// name loses its 'a' and the other layout gives "a.flv"; with two spaces between the tags it ends
// after 16, and the name gains a '>'. After OPEN_TITLE_PREFIX, a one-byte name puts the closing
// '<' at byte 16, which is swallowed, while "ab" puts it at byte 17, where it is found. A closing
// tag at byte 2 gives the length 2 - 15 = -13 with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListReaderScan,
    testing::Values(
        ReaderCase{
            "name then tag then more", PREFIX + "clip.flv</title>rest\n", {entry("clip.flv"), END}},
        ReaderCase{"tag right after the prefix", PREFIX + "</title>\n", {entry(""), END}},
        ReaderCase{"opening tag a byte short of the prefix",
                   "<movie><title>a.flv</title></movie>\r\n",
                   {entry(".flv", "a.flv"), END}},
        ReaderCase{"opening tag past the prefix",
                   "<movie>  <title>ab.flv</title>\n",
                   {entry(">ab.flv", "ab.flv"), END}},
        ReaderCase{"opening tag inside the name",
                   PREFIX + "x<title>clip.flv</title>\n",
                   {entry("x<title>clip.flv", "clip.flv"), END}},
        ReaderCase{"usual layout has no other name",
                   TITLE_PREFIX + "<title>x.flv</title>\n",
                   {entry("<title>x.flv"), END}},
        ReaderCase{"cp932 name kept byte for byte",
                   TITLE_PREFIX + KANJI_NAME + "</title>\n",
                   {entry(KANJI_NAME), END}},
        ReaderCase{"opening tag swallows a one-byte name's tag",
                   OPEN_TITLE_PREFIX + "a</title>\n" + OPEN_TITLE_PREFIX + "ab</title>\n",
                   {no_name(true), entry("ab"), END}},
        ReaderCase{
            "tag is the last bytes of the list", PREFIX + "x.flv</title>", {entry("x.flv"), END}},
        ReaderCase{"crlf lines read like lf lines",
                   PREFIX + "a.flv</title>\r\n" + PREFIX + "b.flv</title>\r\n",
                   {entry("a.flv"), entry("b.flv"), END}},
        ReaderCase{"blank lines pass silently",
                   "\n\r\n\n",
                   {no_name(false), no_name(false), no_name(false), END}},
        ReaderCase{"line without a tag",
                   "no tag here\n" + PREFIX + "c.flv</title>\n",
                   {no_name(true), entry("c.flv"), END}},
        ReaderCase{"last line without a tag",
                   PREFIX + "c.flv</title>\nunfinished",
                   {entry("c.flv"), no_name(true), END}},
        ReaderCase{"lf among the bytes a '<' swallows ends the line",
                   "<ab\n" + PREFIX + "d.flv</title>\n",
                   {no_name(true), entry("d.flv"), END}},
        ReaderCase{"'<' inside a name swallows eight bytes",
                   PREFIX + "a<bcdefghij.flv</title>\n",
                   {entry("a<bcdefghij.flv"), END}},
        ReaderCase{"tag begins inside the prefix",
                   "ab</title>x.flv\n",
                   {{LineKind::entry, "", -13, true, ""}, END}},
        ReaderCase{
            "sample prefix with a one-byte name", TITLE_PREFIX + "a</title>\n", {entry("a"), END}},
        ReaderCase{"cut-off tag at the end", PREFIX + "x.flv</tit", {no_name(true), END}},
        ReaderCase{"empty list", "", {END}},
        ReaderCase{"control bytes are data",
                   PREFIX + std::string("a\x1A\0b", 4) + "</title>\n",
                   {entry(std::string("a\x1A\0b", 4)), END}}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return case_name(info.param.what); });

}  // namespace
