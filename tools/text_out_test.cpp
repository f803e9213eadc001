#include "tools/text_out.h"

#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
}  // namespace talmero
