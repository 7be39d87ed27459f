// SPDX-License-Identifier: MIT
// The records' one text format: what is read back from a record's bytes,
// and that a record written is read back as it was.
#include "commit/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collection.h"

namespace {

using table_cases::PrintTo;

constexpr std::string_view TITLE = "qxtidy record";

struct ParseCase {
    const char* what;
    std::string text;
    // Nothing: not read as a record of the title.
    std::optional<int> version;
    // "key=value" for each first value read, and the values of "item".
    std::vector<std::string> fields{};
    std::vector<std::string> items{};
};

class ParsedRecords : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsedRecords, ReadByKeyWholeOnly) {
    const ParseCase& test_case = GetParam();
    const std::optional<ParsedRecord> parsed = parse_record(test_case.text, TITLE);
    ASSERT_EQ(parsed.has_value(), test_case.version.has_value());
    if (!parsed) {
        return;
    }
    EXPECT_EQ(parsed->version, *test_case.version);
    for (const std::string& field : test_case.fields) {
        const std::size_t equals = field.find('=');
        EXPECT_EQ(parsed->fields.text(field.substr(0, equals)), field.substr(equals + 1)) << field;
    }
    EXPECT_EQ(parsed->fields.list("item"), test_case.items);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsedRecords,
    testing::Values(
        ParseCase{
            "fields in any order", "qxtidy record 2\nb two\na one\nend\n", 2, {"a=one", "b=two"}},
        // 1.3.0 wrote its fields in one order, an empty hold as "held ".
        ParseCase{"a record of the earlier version",
                  "qxtidy record 1\nlist qx_flv_list.dat\nheld \nend\n",
                  1,
                  {"list=qx_flv_list.dat", "held="}},
        ParseCase{
            "a value keeps its spaces", "qxtidy record 2\nold 1 2 3\nend\n", 2, {"old=1 2 3"}},
        ParseCase{"a key given again is a list",
                  "qxtidy record 2\nitem x\nother y\nitem z\nend\n",
                  2,
                  {"item=x"},
                  {"x", "z"}},
        ParseCase{"an unknown key is passed over",
                  "qxtidy record 3\nlater field\na one\nend\n",
                  3,
                  {"a=one"}},
        ParseCase{"cut short before its end", "qxtidy record 2\na one\n", std::nullopt},
        ParseCase{"cut short inside a line", "qxtidy record 2\na o", std::nullopt},
        ParseCase{"empty", "", std::nullopt},
        ParseCase{"another title", "qxtidy lock 2\na one\nend\n", std::nullopt},
        ParseCase{"a title without a version", "qxtidy record\nend\n", std::nullopt},
        ParseCase{"a line without a key", "qxtidy record 2\n one\nend\n", std::nullopt},
        ParseCase{"a line without a value", "qxtidy record 2\nalone\nend\n", std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& info) { return case_name(info.param.what); });

TEST(RecordText, IsReadBackAsWritten) {
    RecordFields fields;
    ASSERT_TRUE(fields.add("kind", std::string("tidy")));
    ASSERT_TRUE(fields.add("held", std::string()));
    fields.add("count", std::int64_t{-12});
    ASSERT_TRUE(fields.add("item", std::string("a b")));
    ASSERT_TRUE(fields.add("item", std::string("c")));
    const std::string text = record_text(TITLE, 2, fields);
    EXPECT_EQ(text, "qxtidy record 2\nkind tidy\nheld \ncount -12\nitem a b\nitem c\nend\n");
    const std::optional<ParsedRecord> parsed = parse_record(text, TITLE);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fields, fields);
    EXPECT_EQ(parsed->fields.number("count"), -12);
    EXPECT_EQ(parsed->fields.number("kind"), std::nullopt);
}

// A value with a line end would be read back as two fields: it is refused.
TEST(RecordText, ValueWithALineEndIsRefused) {
    RecordFields fields;
    EXPECT_FALSE(fields.add("list", std::string("a\nend")));
    EXPECT_EQ(record_text(TITLE, 2, fields), "qxtidy record 2\nend\n");
}

}  // namespace
