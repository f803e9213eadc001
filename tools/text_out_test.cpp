#include "tools/text_out.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/cp437.h"

namespace talmero {
namespace {

TEST(TextOutTest, ExactTextKeepsEveryTenThousandthAndAtLeastTwoDecimals) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0.00"},          {123400, "12.34"},         {-10000, "-1.00"},
      {5, "0.0005"},        {-123450, "-12.345"},      {12345678900, "1234567.89"},
      {INT64_MIN, "-922337203685477.5808"}, {INT64_MAX, "922337203685477.5807"}};
  for (const auto& [units, text] : cases) EXPECT_EQ(ExactText(Amount::FromUnits(units)), text) << units;
}

TEST(TextOutTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(CsvField("plain text"), "plain text");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("Smith, J."), "\"Smith, J.\"");
  EXPECT_EQ(CsvField("the \"best\""), "\"the \"\"best\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
}

TEST(TextOutTest, JsonStringsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("a \"b\" c\\d"), "\"a \\\"b\\\" c\\\\d\"");
  EXPECT_EQ(JsonString(std::string("\x01\n\t\x7f", 4)), "\"\\u0001\\n\\t\\u007f\"");
  EXPECT_EQ(JsonString("\xC2\xA3" "5"), "\"\xC2\xA3" "5\"");  // UTF-8 passes through
}

TEST(TextOutTest, TablesAlignTextNumbersAndDecimalPoints) {
  TextTable table({{"name"}, {"n", TextTable::Align::kRight}, {"amount", TextTable::Align::kDecimal}});
  table.AddRow({"\xC2\xA3 sign", "7", "12.5"});  // a two-byte character takes one column
  table.AddRow({"x", "1234", "-1000.1234"});
  table.AddRow({"y", "", ""});
  std::ostringstream out;
  table.Write(out, "");
  EXPECT_EQ(out.str(),
            "name       n      amount\n"
            "\xC2\xA3 sign     7     12.5\n"
            "x       1234  -1000.1234\n"
            "y\n");
}

TEST(TextOutTest, TablesMadeCellByCellAreTheSameAsRowByRow) {
  const std::vector<TextTable::Column> columns = {
      {"name"}, {"n", TextTable::Align::kRight}, {"amount", TextTable::Align::kDecimal}, {"last"}};
  const std::vector<std::vector<std::string>> rows = {
      {"\xE2\x95\x90\xE2\x95\x90 box", "7", "12.5", "x"}, {"", "", "", ""}, {"y"}, {"z", "1234", "-1000.1234", "end  "}};
  TextTable by_rows(columns), by_cells(columns);
  for (const auto& row : rows) {
    by_rows.AddRow(row);
    for (const std::string& cell : row) {
      by_cells.CellText() += cell;
      by_cells.EndCell();
    }
    by_cells.EndRow();
  }
  std::ostringstream rows_out;
  by_rows.Write(rows_out);
  std::string cells_out;
  by_cells.Write(cells_out);
  EXPECT_EQ(rows_out.str(), cells_out);
  // A row of nothing but blanks loses its indent too.
  EXPECT_NE(cells_out.find("\n\n"), std::string::npos);
  EXPECT_EQ(cells_out.substr(0, 33), "  name       n      amount  last\n");
}

TEST(TextOutTest, AppendingGivesTheSameTextsAsTheFunctions) {
  std::string out = "x";
  AppendExact(out, Amount::FromUnits(-5000));
  AppendNumber(out, -32768);
  AppendFieldText(out, std::string_view("\x9C" "5 \0 ", 5));
  AppendCsvField(out, "a,b");
  AppendJsonString(out, "q\"");
  EXPECT_EQ(out, "x-0.50-32768\xC2\xA3" "5\"a,b\"\"q\\\"\"");
}

TEST(TextOutTest, CodePage437ConvertsByItsTableAsByTheGlyphs) {
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  std::string expected;
  for (int code = 0; code < 256; ++code) expected += Utf8(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
  std::string converted = "prefix";
  AppendCp437AsUtf8(converted, all);
  EXPECT_EQ(converted, "prefix" + expected);
  EXPECT_EQ(Cp437ToUtf8(all), expected);
  EXPECT_EQ(DisplayWidth(expected), 256u);
}

}  // namespace
}  // namespace talmero
