/*
 * Checks the text writers in two ways: against texts spelled out by hand, and against a slower
 * route to the same text, such as std::to_string, std::snprintf, the string functions or
 * TextTable. The direct writers take a pointer into a raw buffer and most return the end of what
 * they wrote, so their tests fill the buffer with a marker character first and then look for
 * markers that were overwritten. Edge values are generated in loops around powers of ten and word
 * lengths. The date test tries every six-digit text against IsoDateInto.
 */
#include "tools/text_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tools/account_files.h"
#include "tools/dates.h"

namespace talmero {
namespace {

TEST(TextOutTest, ExactTextKeepsEveryTenThousandthAndAtLeastTwoDecimals) {
  // Units are ten-thousandths: 123400 / 10000 is 12.34, and 5 units need all four decimals.
  // INT64_MIN is here because its magnitude does not fit in an int64_t, so it cannot simply be
  // negated and printed.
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
  // A lone carriage return forces the quotes just as a line feed does.
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
}

TEST(TextOutTest, JsonStringsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("a \"b\" c\\d"), "\"a \\\"b\\\" c\\\\d\"");
  // JSON itself demands escapes only below 0x20; the code 0x7F is escaped here as well.
  EXPECT_EQ(JsonString(std::string("\x01\n\t\x7f", 4)), "\"\\u0001\\n\\t\\u007f\"");
  // The literal is split because a hex escape takes every hex digit after it: "\xA35" would be
  // read as one escape.
  EXPECT_EQ(JsonString("\xC2\xA3" "5"), "\"\xC2\xA3" "5\"");  // UTF-8 passes through
}

TEST(TextOutTest, TablesAlignTextNumbersAndDecimalPoints) {
  TextTable table({{"name"}, {"n", TextTable::Align::kRight}, {"amount", TextTable::Align::kDecimal}});
  table.AddRow({"\xC2\xA3 sign", "7", "12.5"});  // a two-byte character takes one column
  // The widest parts set the decimal column: "-1000.1234" has 5 characters before the point and 4
  // after, so "12.5" with 2 before it gets 3 blanks in front.
  table.AddRow({"x", "1234", "-1000.1234"});
  // Empty cells at the end leave no blanks behind: the line is just "y".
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
  // The first name holds two three-byte characters that take one column each. The row {"y"} ends
  // after one cell of four, and "end  " brings blanks of its own to the end of a line.
  const std::vector<std::vector<std::string>> rows = {
      {"\xE2\x95\x90\xE2\x95\x90 box", "7", "12.5", "x"}, {"", "", "", ""}, {"y"}, {"z", "1234", "-1000.1234", "end  "}};
  TextTable by_rows(columns), by_cells(columns);
  for (const auto& row : rows) {
    by_rows.AddRow(row);
    // A cell is built by appending to CellText() and closed by EndCell(); EndRow() then closes the
    // row, even with fewer cells than columns.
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
  // Without an indent argument each line that is not blank starts with two blanks, which count
  // among these 33 characters.
  EXPECT_EQ(cells_out.substr(0, 33), "  name       n      amount  last\n");
}

TEST(TextOutTest, AppendingGivesTheSameTextsAsTheFunctions) {
  std::string out = "x";
  AppendExact(out, Amount::FromUnits(-5000));
  AppendNumber(out, -32768);
  // The view has an explicit length of 5 so that it reaches past the zero byte. The blank, the
  // zero and the last blank are dropped, and 0x9C becomes the two bytes of the pound sign.
  AppendFieldText(out, std::string_view("\x9C" "5 \0 ", 5));
  AppendCsvField(out, "a,b");
  AppendJsonString(out, "q\"");
  EXPECT_EQ(out, "x-0.50-32768\xC2\xA3" "5\"a,b\"\"q\\\"\"");
}

TEST(TextOutTest, CodePage437ConvertsByItsTableAsByTheGlyphs) {
  std::string all;
  // The counter is an int because an eight-bit one would wrap at 255 and the loop would not end.
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  std::string expected;
  for (int code = 0; code < 256; ++code) expected += Utf8(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
  std::string converted = "prefix";
  AppendCp437AsUtf8(converted, all);
  EXPECT_EQ(converted, "prefix" + expected);
  EXPECT_EQ(Cp437ToUtf8(all), expected);
  // Each of the 256 codes, the control codes included, must come out as one column.
  EXPECT_EQ(DisplayWidth(expected), 256u);
}

// The writers straight into a buffer give what the string functions give,
// on fields at every edge: every length around the word sizes, blanks and
// zero bytes inside and behind, the characters CSV, JSON and the journal
// escape, and every code of the code page.
std::vector<std::string> FieldCases() {
  // Texts with zero bytes are built with a length, since a plain literal would end at the first
  // zero.
  std::vector<std::string> fields = {"", " ", std::string(1, '\0'), std::string(30, ' '), std::string(30, '\0'),
                                     "\"", ",", "\\", ";:[]|", "a\"b,c\\d", std::string("a\0b \0", 6),
                                     "  lead", std::string("\0\0lead", 6), "\x7F\xFF\xA0", "caf\x82 \x9C"};
  // Each length from 0 to 33 comes three times: bare, with 30 blanks behind, and with a control
  // code followed by 0 to 8 zero bytes. For n = 10 the last is ten x, 0x01 and one zero.
  for (int n = 0; n <= 33; ++n) {
    fields.push_back(std::string(static_cast<std::size_t>(n), 'x'));
    fields.push_back(std::string(static_cast<std::size_t>(n), 'x') + std::string(30, ' '));
    fields.push_back(std::string(static_cast<std::size_t>(n), 'x') + "\x01" + std::string(static_cast<std::size_t>(n % 9), '\0'));
  }
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  // Steps of 30 cut the 256 codes into eight pieces of 30 and a last one of 16.
  for (std::size_t at = 0; at < all.size(); at += 30) fields.push_back(all.substr(at, 30));
  return fields;
}

// What a writer puts at p, with room for 3 bytes a byte and 2 more.
template <typename Writer>
std::string Written(std::size_t field_size, Writer&& write) {
  // A field of 4 bytes gets 14 bytes of room, the 2 extra being enough for a pair of quotes, and
  // then 8 markers. A writer may store beyond the end it returns as long as it stays within the
  // room.
  std::string room(3 * field_size + 2 + 8, '#');
  char* end = write(room.data());
  EXPECT_LE(end, room.data() + 3 * field_size + 2);
  EXPECT_EQ(room.substr(3 * field_size + 2), "########") << "written past its room";
  return room.substr(0, static_cast<std::size_t>(end - room.data()));
}

// The slow model of the journal text: five characters that would clash with the journal's own
// marks become their full-width forms. Going byte by byte is sound because the bytes of a
// multi-byte UTF-8 character are all 0x80 or above and match no case.
std::string JournalOf(std::string_view cp437, bool strip_leading) {
  std::string out;
  for (char c : FieldText(cp437)) {
    switch (c) {
      case ';': out += "\xEF\xBC\x9B"; break;
      case ':': out += "\xEF\xBC\x9A"; break;
      case '[': out += "\xEF\xBC\xBB"; break;
      case ']': out += "\xEF\xBC\xBD"; break;
      case '|': out += "\xEF\xBD\x9C"; break;
      default: out += c;
    }
  }
  // With nothing but blanks, or no text at all, the search gives npos, and std::min turns that
  // into erasing the whole text.
  if (strip_leading) out.erase(0, std::min(out.size(), out.find_first_not_of(' ')));
  return out;
}

TEST(TextOutTest, FieldWritersGiveWhatTheStringFunctionsGive) {
  for (const std::string& field : FieldCases()) {
    SCOPED_TRACE(testing::PrintToString(field));
    const std::string text = FieldText(field);
    EXPECT_EQ(FieldLength(field), DisplayWidth(text));
    EXPECT_EQ(Written(field.size(), [&](char* p) { return PutFieldText(p, field); }), text);
    EXPECT_EQ(Written(field.size(), [&](char* p) { return PutCsvText(p, field); }), CsvField(text));
    EXPECT_EQ(Written(field.size(), [&](char* p) { return PutJsonText(p, field); }), JsonString(text));
    for (bool strip : {false, true})
      EXPECT_EQ(Written(field.size(), [&](char* p) { return PutJournalText(p, field, strip); }), JournalOf(field, strip));
    // Unlike the writers above, PutText is held to the raw field: no conversion, and blanks and
    // zeros at the end are kept.
    EXPECT_EQ(Written(field.size(), [&](char* p) { return PutText(p, field); }), field);
    EXPECT_EQ(Written(field.size(), [&](char* p) { return PutBlanks(p, field.size()); }), std::string(field.size(), ' '));
  }
}

TEST(TextOutTest, NumbersAndAmountsWrittenStraightAreTheirTexts) {
  // Every length of digits on both sides of its edge, and the extremes.
  std::vector<std::int64_t> numbers = {0, 32767, -32768, INT64_MAX, INT64_MIN, -1000000000000};
  // For power 100 this adds 99, 100, 101 and 207, each with its negative.
  for (std::int64_t power = 1; power <= 1000000000000; power *= 10)
    for (std::int64_t n : {power - 1, power, power + 1, 2 * power + 7}) numbers.insert(numbers.end(), {n, -n});
  for (std::int64_t n : numbers) {
    // Whole words are written, but never past the room a number is given.
    char text[40];
    std::memset(text, 'x', sizeof text);
    char* end = PutNumber(text, n);
    EXPECT_EQ(std::string(text, end), std::to_string(n));
    // The room is 20 bytes, the length of INT64_MIN with its sign.
    EXPECT_EQ(std::string(text + 20, 20), std::string(20, 'x')) << n;
    EXPECT_EQ(NumberWidth(n), std::to_string(n).size()) << n;
    // Ending at a place: the bytes around it untouched.
    std::memset(text, 'x', sizeof text);
    // The pointer is the end, not the start: 207 lands in bytes 27 to 29.
    PutNumberBefore(text + 30, n);
    const std::string written = std::to_string(n);
    EXPECT_EQ(std::string(text, 40), std::string(30 - written.size(), 'x') + written + std::string(10, 'x')) << n;
    // PutRightAligned fills exactly eight columns and takes an unsigned number, so only 0 to
    // 99999999 can be tried.
    if (n >= 0 && n < 100000000) {
      std::memset(text, 'x', sizeof text);
      PutRightAligned(text + 10, static_cast<std::uint32_t>(n));
      char aligned[9];
      std::snprintf(aligned, sizeof aligned, "%8lld", static_cast<long long>(n));
      EXPECT_EQ(std::string(text, 20), "xx" + std::string(aligned) + std::string(10, 'x')) << n;
    }
  }
  std::vector<std::int64_t> units = {0, 1, -1, 10, -10, 100, 1000, 5, 12345, 10000, -10000, 123400, 99999999,
                                     INT64_MAX, INT64_MIN, INT64_MIN + 1, 4611686018427387904};
  for (std::int64_t power = 1; power <= 100000000000000; power *= 10)
    for (std::int64_t u : {power - 1, power, power + 1, power + 10, power + 100, 3 * power + 1230})
      units.insert(units.end(), {u, -u});
  for (std::int64_t u : units) {
    const Amount amount = Amount::FromUnits(u);
    const std::string exact = ExactText(amount);
    char text[40];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(std::string(text, PutExact(text, amount)), exact) << u;
    EXPECT_EQ(std::string(text + 26, 14), std::string(14, 'x')) << u;
    const ExactWidth width = ExactWidthOf(amount);
    // The sign counts as width before the point: "-1.00" has 2 before and 2 after.
    EXPECT_EQ(width.before, exact.find('.')) << u;
    EXPECT_EQ(width.after, exact.size() - exact.find('.') - 1) << u;
  }
  // ExactText against its definition: the value with four decimals, the
  // zeros beyond the second dropped.
  for (std::int64_t u : units) {
    // Negating INT64_MIN would overflow in the arithmetic below.
    if (u == INT64_MIN) continue;
    char four[40];
    // The sign is written apart because the whole part may be zero: -10 / 10000 is 0 and would
    // lose its minus.
    std::snprintf(four, sizeof four, "%s%lld.%04lld", u < 0 ? "-" : "", static_cast<long long>((u < 0 ? -u : u) / 10000),
                  static_cast<long long>((u < 0 ? -u : u) % 10000));
    // The length measured from the point includes the point, so more than 3 means more than two
    // decimals: "0.0010" becomes "0.001", and "12.3400" stops at "12.34".
    std::string expected = four;
    while (expected.size() - expected.find('.') > 3 && expected.back() == '0') expected.pop_back();
    EXPECT_EQ(ExactText(Amount::FromUnits(u)), expected) << u;
  }
}

TEST(TextOutTest, ACounterAndAPaddedTextAreTheirTexts) {
  // Counting from 0 carries through every length up to five digits; from 99989 the eleventh step
  // carries into the sixth digit.
  for (std::uint32_t start : {0u, 1u, 2u, 9u, 99989u}) {
    RightAlignedCounter counter(start);
    for (std::uint32_t n = start; n < start + 20000; ++n, counter.Next()) {
      char text[12] = "xxxxxxxxxxx", expected[16];
      counter.PutBefore(text + 10);
      std::snprintf(expected, sizeof expected, "%8u", n);
      // ASSERT rather than EXPECT, so that one wrong carry does not report thousands of lines.
      ASSERT_EQ(std::string(text, 11), "xx" + std::string(expected) + "x") << n;
    }
  }
  // All 32 source bytes are readable whatever length is asked for; the bytes beyond that length
  // must come out as blanks.
  const char field[33] = "0123456789abcdefghijklmnopqrstuv";
  for (std::size_t length = 0; length <= 32; ++length) {
    char text[34];
    std::memset(text, 'x', sizeof text);
    PutBlankPadded32(text + 1, field, length);
    EXPECT_EQ(std::string(text, 34), "x" + std::string(field, length) + std::string(32 - length, ' ') + "x");
  }
}

// ColumnLayout works in two passes: every cell is measured first, Fix ends the measuring, and only
// then are the heading and rows written. TextTable, which keeps the cells as strings, gives the
// expected text.
TEST(TextOutTest, ColumnLayoutWritesWhatTextTableWrites) {
  using Align = TextTable::Align;
  const std::vector<TextTable::Column> columns = {{"n", Align::kRight}, {"name"}, {"amount", Align::kDecimal}, {""}};
  struct Row {
    std::int64_t n;
    std::string name;  // code page 437
    std::optional<std::int64_t> units;
    bool mark;
  };
  const std::vector<Row> rows = {{2, "caf\x82", 5, false}, {-100, "", std::nullopt, true}, {30000, "x y", INT64_MIN, false},
                                 {7, "\xB0\xB1", 123400, false}};
  TextTable table(columns);
  ColumnLayout layout(columns);
  for (const Row& row : rows) {
    table.AddRow({std::to_string(row.n), FieldText(row.name), row.units ? ExactText(Amount::FromUnits(*row.units)) : "",
                  row.mark ? "mark" : ""});
    layout.Measure(0, NumberWidth(row.n));
    layout.Measure(1, FieldLength(row.name));
    // A missing amount is not measured, just as the empty cell adds no width to the table.
    if (row.units) layout.MeasureDecimal(2, ExactWidthOf(Amount::FromUnits(*row.units)));
    if (row.mark) layout.Measure(3, 4);
  }
  std::ostringstream expected, written;
  table.Write(expected, "  ");
  {
    // The buffer lives only in this block, so it is gone before the written text is compared.
    OutBuffer out(written);
    const std::size_t line_bytes = layout.Fix(2);
    layout.WriteHeading(out, "  ");
    for (const Row& row : rows) {
      // Room gives space for a whole line, and Commit below takes the end actually reached.
      char* line = out.Room(line_bytes);
      // A right-aligned column is padded before its text and a left-aligned one after it. With
      // 30000 as the widest number, 7 gets 4 blanks in front.
      char* p = PutNumber(layout.Pad(PutText(line, "  "), 0, NumberWidth(row.n)), row.n);
      p = layout.Pad(PutFieldText(PutBlanks(p, 2), row.name), 1, FieldLength(row.name));
      p = PutBlanks(p, 2);
      if (row.units) {
        const Amount amount = Amount::FromUnits(*row.units);
        // The amount is padded on both sides to keep the points in line. INT64_MIN sets 16
        // characters before the point and 4 after, so "12.34" gets 14 blanks before and 2 after.
        p = layout.PadAfterDecimal(PutExact(layout.PadBeforeDecimal(p, 2, ExactWidthOf(amount)), amount), 2,
                                   ExactWidthOf(amount));
      } else {
        // Width 0 fills the whole column with blanks, so that a mark behind a missing amount still
        // stands in its place.
        p = layout.Pad(p, 2, 0);
      }
      p = PutBlanks(p, 2);
      if (row.mark) p = PutText(p, "mark");
      // Rows without a mark end in padding, which EndLine must cut to match TextTable.
      out.Commit(EndLine(line, p));
    }
  }
  EXPECT_EQ(written.str(), expected.str());
}

TEST(DatesTest, IsoDatesByArithmeticAgreeWithIsoDateIntoOnEverySixDigits) {
  // The years 49 and 9990 bring the two-digit years close to both ends of the four-digit range.
  for (int reference : {kFallbackReferenceYear, 1990, 2000, 49, 9990}) {
    const IsoDates dates(reference);
    char ddmmyy[7];
    for (int n = 0; n < 1000000; ++n) {
      std::snprintf(ddmmyy, sizeof ddmmyy, "%06d", n);
      IsoDateText fast{}, slow{};
      const bool valid = IsoDateInto(ddmmyy, reference, slow);
      ASSERT_EQ(dates.Into(ddmmyy, fast), valid) << ddmmyy << " " << reference;
      if (valid) {
        ASSERT_EQ(fast, slow) << ddmmyy;
      }
      // The key: the digits of the ISO date, 0 for no date.
      std::uint32_t key = 0;
      // 1 April 1990 is "1990-04-01" and gives the key 19900401, so keys sort in date order and 0
      // comes before every date.
      if (valid)
        for (char c : slow)
          if (c != '-') key = key * 10 + static_cast<std::uint32_t>(c - '0');
      ASSERT_EQ(dates.Key(ddmmyy), key) << ddmmyy << " " << reference;
    }
    // Wrong lengths and characters that are not digits. The byte 0xB9 is '9' with its top bit set,
    // which a check that ignored that bit would take for a digit.
    for (const char* odd : {"", "01019", "0101990", "01 199", "0\x001 99", "a10199", "01019\xB9"}) {
      IsoDateText fast{}, slow{};
      EXPECT_EQ(dates.Into(odd, fast), IsoDateInto(odd, reference, slow)) << odd;
      EXPECT_EQ(dates.Key(odd), 0u) << odd;
    }
  }
}

}  // namespace
}  // namespace talmero
