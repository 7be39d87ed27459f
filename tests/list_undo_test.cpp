// SPDX-License-Identifier: MIT
#include "commit/undo.h"

#include <gtest/gtest.h>

#include "collection.h"

// GoogleTest finds PrintTo by argument-dependent lookup in the namespace of the printed type, so
// this has to stand outside the unnamed namespace.
void PrintTo(const RestoredLine& line, std::ostream* os) {
    *os << "line " << line.line << " " << line.name.value_or("(no name)");
}

namespace {

using table_cases::PrintTo;

struct RestoreCase {
    const char* what;
    std::string list;
    std::string backup;
    // Line numbers count the backup's lines from 1. An empty vector means that nothing is lacking;
    // nullopt means that the list holds something the backup does not account for in that order.
    std::optional<std::vector<RestoredLine>> expected;
};

class LinesToRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(LinesToRestore, AreTheBackupsLinesTheListLacksWhileItHoldsNoOther) {
    ByteReader list(GetParam().list);
    ByteReader backup(GetParam().backup);
    EXPECT_EQ(lines_to_restore(list, backup), GetParam().expected);
}

const std::string A = entry_line("a.flv");
const std::string B = entry_line("b.flv");
const std::string C = entry_line("c.flv");

INSTANTIATE_TEST_SUITE_P(
    Table, LinesToRestore,
    testing::Values(
        RestoreCase{"line in the middle", A + C, A + B + C,
                    std::vector<RestoredLine>{{2, "b.flv"}}},
        RestoreCase{"first and last", B, A + B + C,
                    std::vector<RestoredLine>{{1, "a.flv"}, {3, "c.flv"}}},
        RestoreCase{"every line", "", A + B, std::vector<RestoredLine>{{1, "a.flv"}, {2, "b.flv"}}},
        RestoreCase{"last line without LF", A, A + entry_line("b.flv", ""),
                    std::vector<RestoredLine>{{2, "b.flv"}}},
        RestoreCase{"line without a name", A, A + "no tag\r\n",
                    std::vector<RestoredLine>{{2, std::nullopt}}},
        RestoreCase{"one of two equal lines", A, A + A, std::vector<RestoredLine>{{2, "a.flv"}}},
        RestoreCase{"the same lines", A + B, A + B, std::vector<RestoredLine>{}},
        RestoreCase{"line added", A + B + C, A + B, std::nullopt},
        RestoreCase{"line changed", A + entry_line("B.flv"), A + B, std::nullopt},
        RestoreCase{"lines in another order", B + A, A + B + C, std::nullopt},
        RestoreCase{"line end changed", A + entry_line("b.flv", ""), A + B, std::nullopt},
        RestoreCase{"no backup lines", A, "", std::nullopt}),
    [](const testing::TestParamInfo<RestoreCase>& info) { return case_name(info.param.what); });

}  // namespace
