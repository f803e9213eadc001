// Text output of talmero-data: exact amounts, aligned tables, CSV fields and
// JSON strings. All text here is UTF-8.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"

namespace talmero {

// The exact value of an amount with at least two decimals and as many more
// as it needs: "-312.50", "0.1234", "1250.43".
std::string ExactText(Amount amount);

// A field of a CSV record (RFC 4180): quoted when it holds a comma, a double
// quote, a carriage return or a line feed, with double quotes doubled.
std::string CsvField(std::string_view text);

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text);

// How many columns a UTF-8 text takes on a terminal (one per code point; the
// code page 437 glyphs are all one column wide).
std::size_t DisplayWidth(std::string_view utf8);

// A table of text in aligned columns, two blanks apart, under a heading row.
class TextTable {
 public:
  enum class Align {
    kLeft,
    kRight,
    kDecimal,  // numbers right-aligned with their decimal points in one column
  };
  struct Column {
    std::string heading;
    Align align = Align::kLeft;
  };
  explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}
  // A row of cells, one per column (missing cells are empty).
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  // Writes the heading and the rows, each line indented, trailing blanks
  // removed.
  void Write(std::ostream& out, std::string_view indent = "  ") const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace talmero
