// Text output of talmero-data: exact amounts, aligned tables, CSV fields and
// JSON strings. All text here is UTF-8.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"

namespace talmero {

// The exact value of an amount with at least two decimals and as many more
// as it needs: "-312.50", "0.1234", "1250.43".
std::string ExactText(Amount amount);

// The same appended to out, without a string of its own (for the work on
// every transaction).
void AppendExact(std::string& out, Amount amount);
// A decimal integer appended to out.
void AppendNumber(std::string& out, std::int64_t n);
// A code page 437 text field as UTF-8 without its trailing blanks and zero
// bytes, appended to out (FieldText of tools/account_files.h).
void AppendFieldText(std::string& out, std::string_view cp437);
// CsvField and JsonString appended to out.
void AppendCsvField(std::string& out, std::string_view text);
void AppendJsonString(std::string& out, std::string_view text);

// A field of a CSV record (RFC 4180): quoted when it holds a comma, a double
// quote, a carriage return or a line feed, with double quotes doubled.
std::string CsvField(std::string_view text);

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text);

// How many columns a UTF-8 text takes on a terminal (one per code point; the
// code page 437 glyphs are all one column wide).
std::size_t DisplayWidth(std::string_view utf8);

// A stream buffer that gathers what is written and passes it on to another
// stream in pieces of 256 KiB, for writers that put out many small texts:
// each of them is then a copy into memory, not a call of the output's own
// buffer. What is left is passed on by pubsync() and when it is destroyed.
class PieceBuffer : public std::streambuf {
 public:
  explicit PieceBuffer(std::ostream& target);
  ~PieceBuffer() override;
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  std::ostream& target_;
  std::vector<char> piece_;
};

// A table of text in aligned columns, two blanks apart, under a heading row.
// The cells are kept one behind the other in one buffer, so that a table of
// thousands of rows costs no string of its own for each cell.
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
  explicit TextTable(std::vector<Column> columns)
      : columns_(std::move(columns)), width_(columns_.size()), whole_(columns_.size()), fraction_(columns_.size()) {}
  // A row of cells, one per column (missing cells are empty).
  void AddRow(const std::vector<std::string>& cells);
  // A row cell by cell: the text of the next cell appended to CellText(),
  // then EndCell(); EndRow() after the row's cells.
  std::string& CellText() { return text_; }
  void EndCell();
  void AddCell(std::string_view text) {
    text_.append(text);
    EndCell();
  }
  void EndRow();
  // Room for rows more rows of about bytes_per_row bytes of text each.
  void Reserve(std::size_t rows, std::size_t bytes_per_row);
  bool empty() const { return rows_.empty(); }
  // Writes the heading and the rows, each line indented, trailing blanks
  // removed: to out in writes of some hundred kilobytes, or appended to
  // text.
  void Write(std::ostream& out, std::string_view indent = "  ") const;
  void Write(std::string& text, std::string_view indent = "  ") const;

 private:
  struct Cell {
    std::uint32_t end = 0;     // where its text ends in text_ (it starts where the cell before it ends)
    std::uint32_t width = 0;   // columns it takes on a terminal
    std::uint16_t before = 0;  // of a non-empty decimal cell: columns before the decimal point
    std::uint16_t after = 0;   // and after it
  };
  template <typename Sink>
  void WriteTo(Sink& sink, std::string_view indent) const;

  std::vector<Column> columns_;
  // Per column, as the rows are added: the widest cell; for decimal columns
  // the widest parts before and after the decimal point.
  std::vector<std::size_t> width_, whole_, fraction_;
  std::string text_;                  // the cells' texts, one behind the other
  std::vector<Cell> cells_;           // of all rows, row by row
  std::vector<std::uint32_t> rows_;   // where each row's cells start in cells_
  std::uint32_t row_start_ = 0;       // the cells of the row being added start here
};

}  // namespace talmero
