// SPDX-License-Identifier: MIT
#include "commit/replacement.h"

#include <gtest/gtest.h>

#include "collection.h"
#include "messages.h"
#include "test_platform.h"

namespace {

using table_cases::PrintTo;

// A record is a line number counted from 1, one to a line. `reported` holds the numbers whose
// deletion is to be printed; a record that matches no line is missing from it.
struct RewriteCase {
    const char* what;
    std::string list;
    std::string records;
    std::string kept;
    std::vector<std::int32_t> reported;
};

class CopyKeptLines : public testing::TestWithParam<RewriteCase> {};

// Builds the console text a case expects: one MSG_LINE_DELETED message per number, in the order
// given, with nothing added between them.
std::string reports(const std::vector<std::int32_t>& lines) {
    std::string out;
    for (std::int32_t line : lines) {
        out += format_message(MSG_LINE_DELETED, line);
    }
    return out;
}

TEST_P(CopyKeptLines, LeavesOutTheRecordedLines) {
    const RewriteCase& c = GetParam();
    ByteReader list(c.list);
    ByteReader records(c.records);
    ByteWriter out;
    // Text still buffered from before must go out ahead of the capture, or it would count as this
    // case's output. The flush after the call brings the messages in before the capture is read.
    flush_console();
    testing::internal::CaptureStdout();
    bool ok = copy_kept_lines(list, records, out);
    flush_console();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.contents(), c.kept);
    EXPECT_EQ(printed, reports(c.reported));
}

const std::string SIX = "1\n2\n3\n4\n5\n6\n";

INSTANTIATE_TEST_SUITE_P(
    Lists, CopyKeptLines,
    testing::Values(RewriteCase{"two lines of six", SIX, "2\n5\n", "1\n3\n4\n6\n", {2, 5}},
                    RewriteCase{
                        "records with crlf line ends", SIX, "2\r\n5\r\n", "1\n3\n4\n6\n", {2, 5}},
                    RewriteCase{"first line", SIX, "1\n", "2\n3\n4\n5\n6\n", {1}},
                    RewriteCase{"record past the end", SIX, "9\n", SIX, {}},
                    RewriteCase{"record just past a final lf", SIX, "7\n", SIX, {}},
                    RewriteCase{"no records", SIX, "", SIX, {}},
                    RewriteCase{"last line without lf", "a\nb\nc", "3\n", "a\nb\n", {3}},
                    RewriteCase{"crlf kept", "a\r\nb\r\nc\r\n", "2\n", "a\r\nc\r\n", {2}},
                    RewriteCase{"every line", "a\nb\n", "1\n2\n", "", {1, 2}},
                    RewriteCase{"number below the last left out matches nothing",
                                SIX,
                                "2\n1\n4\n",
                                "1\n3\n4\n5\n6\n",
                                {2}},
                    RewriteCase{"control bytes and lone cr are data",
                                std::string("a\rb\x1A\n\0x\n", 8),
                                "1\n",
                                std::string("\0x\n", 3),
                                {1}}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return case_name(info.param.what); });

TEST(ByteWriter, ReportsAWriteThatFails) {
    platform::DiskFileSystem disk;
    ByteWriter out(disk, unwritable_file(), true);
    // Success here says only that the byte was taken; the failure shows once finish() has to write
    // it.
    EXPECT_TRUE(out.put('x'));  // held in the buffer
    EXPECT_FALSE(out.finish(false));
}

TEST(ByteWriter, KeepsReportingAFailedWrite) {
    platform::DiskFileSystem disk;
    ByteWriter out(disk, unwritable_file(), true);
    int puts = 0;
    // The bound of 4,194,304 bytes ends the loop even if no put ever fails, and the check below
    // then tells the two ways out apart.
    while (out.put('x') && puts < (1 << 22)) {
        ++puts;
    }
    EXPECT_LT(puts, 1 << 22);  // the buffer was written, and that failed
    EXPECT_FALSE(out.put('y'));
    EXPECT_FALSE(out.put('\n'));
}

}  // namespace
