// Text output of talmero-data: exact amounts, aligned tables, CSV fields and
// JSON strings. All text here is UTF-8.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"
#include "platform/cp437.h"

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

// Text gathered in one large buffer and handed to a stream in pieces of
// 256 KiB. The writers on every record put their bytes straight into its
// room (the Put functions below), so that a line costs no string and no call
// of the stream. What is left is written by Flush() and when it is
// destroyed.
class OutBuffer {
 public:
  explicit OutBuffer(std::ostream& out);
  ~OutBuffer() { Flush(); }
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  // Room for at least n more bytes, from the returned place on; Commit(end)
  // when they are written up to end.
  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) MakeRoom(n);
    return at_;
  }
  void Commit(char* end) { at_ = end; }
  void Append(std::string_view text);
  void Append(char c) { *Room(1) = c, ++at_; }
  void Flush();

 private:
  void MakeRoom(std::size_t n);
  std::ostream& out_;
  std::size_t size_;
  std::unique_ptr<char[]> buffer_;
  char* at_;
  char* end_;
};

// Writers into room that the caller has made (OutBuffer::Room): each writes
// at p and returns the end of what it wrote. Inline: they run for every
// field of every record.
[[gnu::always_inline]] inline char* PutText(char* p, std::string_view text) {
  // A short text by overlapping stores of eight, four, two and one byte,
  // never past either end: most texts are a few bytes, too few for a call
  // of memcpy.
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n > 32) {
    std::memcpy(p, from, n);
  } else if (n >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, from + i, 8);
      std::memcpy(p + i, &word, 8);
    }
    std::memcpy(&word, from + n - 8, 8);
    std::memcpy(p + n - 8, &word, 8);
  } else if (n >= 4) {
    std::uint32_t word, last;
    std::memcpy(&word, from, 4);
    std::memcpy(&last, from + n - 4, 4);
    std::memcpy(p, &word, 4);
    std::memcpy(p + n - 4, &last, 4);
  } else if (n >= 2) {
    std::uint16_t word, last;
    std::memcpy(&word, from, 2);
    std::memcpy(&last, from + n - 2, 2);
    std::memcpy(p, &word, 2);
    std::memcpy(p + n - 2, &last, 2);
  } else if (n == 1) {
    *p = *from;
  }
  return p + n;
}
// Blanks by overlapping stores of eight, four, two and one byte, never
// past p + count: a padding is a few blanks, too few for a call of memset.
[[gnu::always_inline]] inline char* PutBlanks(char* p, std::size_t count) {
  constexpr std::uint64_t kEight = 0x2020202020202020u;
  if (count >= 8) {
    for (std::size_t i = 0; i + 8 < count; i += 8) std::memcpy(p + i, &kEight, 8);
    std::memcpy(p + count - 8, &kEight, 8);
  } else if (count >= 4) {
    std::memcpy(p, &kEight, 4);
    std::memcpy(p + count - 4, &kEight, 4);
  } else if (count >= 2) {
    std::memcpy(p, &kEight, 2);
    std::memcpy(p + count - 2, &kEight, 2);
  } else if (count == 1) {
    *p = ' ';
  }
  return p + count;
}

namespace text_out_detail {
inline std::uint64_t Magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}
[[gnu::always_inline]] inline std::size_t DigitCount(std::uint64_t n) {
  // Without a branch for the numbers of the files (below 100000), whose
  // lengths vary from one to the next.
  std::size_t count = 1;
  for (; n >= 100000; n /= 100000) count += 5;
  return count + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000);
}
// The count lowest decimal digits of n, leading zeros included.
[[gnu::always_inline]] inline char* PutDigits(char* p, std::uint64_t n, std::size_t count) {
  // Two digits a division.
  char* d = p + count;
  for (; d - p >= 2; n /= 100) {
    const auto pair = static_cast<unsigned>(n % 100);
    d -= 2;
    d[0] = static_cast<char>('0' + pair / 10);
    d[1] = static_cast<char>('0' + pair % 10);
  }
  if (d > p) *--d = static_cast<char>('0' + n % 10);
  return p + count;
}
// Numbers below 10^8 by arithmetic on whole words: their eight digits
// made at once, two and then one at a time in the lanes of one 64-bit
// word, without a loop whose length depends on the number. The byte order
// of the words is the little-endian one; elsewhere the digits are made one
// pair at a time.
inline constexpr bool kWordDigits = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kEightZeros = 0x3030303030303030u, kEightBlanks = 0x2020202020202020u;
// 32 bytes of all ones, then 32 of zeros: the bytes of a text to keep, read
// from the place that leaves as many ones as the text is long.
inline constexpr std::array<unsigned char, 64> kKeepFirst = [] {
  std::array<unsigned char, 64> keep{};
  for (std::size_t i = 0; i < 32; ++i) keep[i] = 0xFF;
  return keep;
}();
// The eight decimal digits of n (below 10^8) as the values 0 to 9, byte by
// byte in the order they are written, leading zeros included.
[[gnu::always_inline]] inline std::uint64_t EightDigitValues(std::uint32_t n) {
  // Two lanes of four digits, then four of two (a division by 100 as a
  // multiplication that is exact below 10^4), then eight of one (the same
  // for 10 below 100).
  const std::uint64_t fours = n / 10000 | std::uint64_t{n % 10000} << 32;
  const std::uint64_t high_pairs = (fours * 10486 >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = (fours - 100 * high_pairs) << 16 | high_pairs;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
  return tens | (pairs - 10 * tens) << 8;
}
// How many of those eight digits are leading zeros (at most 7: 0 is "0").
[[gnu::always_inline]] inline int LeadingZeros(std::uint64_t values) {
  return std::countr_zero(values | std::uint64_t{1} << 56) / 8;
}
// The four digits of n (below 10^4) as text, in the order they are written.
[[gnu::always_inline]] inline std::uint32_t FourDigitText(std::uint32_t n) {
  const std::uint32_t high_pair = n / 100;
  const std::uint32_t pairs = (n - 100 * high_pair) << 16 | high_pair;
  const std::uint32_t tens = (pairs * 103 >> 10) & 0x000F000Fu;
  return (tens | (pairs - 10 * tens) << 8) + 0x30303030u;
}
// n (below 10^8) at p without leading zeros; the eight bytes from p are
// written whatever its length.
[[gnu::always_inline]] inline char* PutUpToEightDigits(char* p, std::uint32_t n) {
  const std::uint64_t values = EightDigitValues(n);
  const int lead = LeadingZeros(values);
  const std::uint64_t word = (values + kEightZeros) >> (8 * lead);
  std::memcpy(p, &word, 8);
  return p + 8 - lead;
}

// An amount's whole units, the digits of its fraction and how many of them
// it shows: four decimals are exact; the zeros beyond the second are dropped.
struct ExactParts {
  bool negative;
  std::uint64_t whole;
  std::uint64_t fraction;
  std::size_t places;
};
[[gnu::always_inline]] inline ExactParts PartsOf(Amount amount) {
  const std::int64_t units = amount.units();
  const std::uint64_t magnitude = Magnitude(units);
  ExactParts parts{units < 0, magnitude / 10000, magnitude % 10000, 4};
  if (parts.fraction % 100 == 0) {
    parts.places = 2;
    parts.fraction /= 100;
  } else if (parts.fraction % 10 == 0) {
    parts.places = 3;
    parts.fraction /= 10;
  }
  return parts;
}
// Eight bytes at a time: whether none of them is outside printable ASCII
// (0x20 to 0x7E) or one of the special bytes.
inline constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
constexpr std::uint64_t AnyZeroByte(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }
template <char... Special>
[[gnu::always_inline]] inline bool PlainWord(std::uint64_t word) {
  if ((word & kHighBits) != 0 || ((word - 0x20 * kOnes) & ~word & kHighBits) != 0) return false;  // >= 0x80, < 0x20
  if (AnyZeroByte(word ^ (0x7F * kOnes)) != 0) return false;
  return ((AnyZeroByte(word ^ (static_cast<std::uint8_t>(Special) * kOnes)) == 0) && ...);
}
template <char... Special>
[[gnu::always_inline]] inline bool PlainByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F && ((c != Special) && ...);
}
// Whether the text stands for itself in UTF-8 and needs no escape: a copy.
template <char... Special>
[[gnu::always_inline]] inline bool Plain(std::string_view text) {
  // Whole words, the last of them overlapping the one before; a text
  // shorter than a word as two overlapping halves of one.
  const std::size_t n = text.size();
  const char* bytes = text.data();
  std::uint64_t word;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      if (!PlainWord<Special...>(word)) return false;
    }
    std::memcpy(&word, bytes + n - 8, 8);
    return PlainWord<Special...>(word);
  }
  if (n >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + n - 4, 4);
    return PlainWord<Special...>(low | std::uint64_t{high} << 32);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!PlainByte<Special...>(bytes[i])) return false;
  return true;
}

}  // namespace text_out_detail

// Decimal digits of a number: at most 20 bytes. The bytes up to p + 9 may
// be written past the end it returns (what follows is written over them).
[[gnu::always_inline]] inline char* PutNumber(char* p, std::int64_t n) {
  using namespace text_out_detail;
  const std::uint64_t magnitude = Magnitude(n);
  if (n < 0) *p++ = '-';
  if (kWordDigits && magnitude < 100000000) return PutUpToEightDigits(p, static_cast<std::uint32_t>(magnitude));
  return PutDigits(p, magnitude, DigitCount(magnitude));
}
// Word i / 8 (i = 0, 8, 16, 24) of the 32 bytes at from with only their
// first length (at most 32) kept and blanks for the rest: a text field as
// whole words, its padding with it.
[[gnu::always_inline]] inline std::uint64_t BlankPaddedWord(const void* from, std::size_t length, std::size_t i) {
  using namespace text_out_detail;
  std::uint64_t word, keep;
  std::memcpy(&word, static_cast<const char*>(from) + i, 8);
  std::memcpy(&keep, kKeepFirst.data() + 32 - length + i, 8);
  return (word & keep) | (kEightBlanks & ~keep);
}
// 32 bytes at p: the first length (at most 32) of the 32 bytes at from,
// blanks for the rest.
[[gnu::always_inline]] inline void PutBlankPadded32(char* p, const void* from, std::size_t length) {
  for (std::size_t i = 0; i < 32; i += 8) {
    const std::uint64_t word = BlankPaddedWord(from, length, i);
    std::memcpy(p + i, &word, 8);
  }
}
// The same ending at end, nothing else written (for a right-aligned cell).
inline void PutNumberBefore(char* end, std::int64_t n) {
  char text[24];
  const std::size_t length = static_cast<std::size_t>(PutNumber(text, n) - text);
  std::memcpy(end - length, text, length);
}
// n (0 to 10^8 - 1) right-aligned in the eight bytes before end, blanks
// before it: for a right-aligned cell where those bytes are the cell's or
// blanks of the line.
[[gnu::always_inline]] inline void PutRightAligned(char* end, std::uint32_t n) {
  using namespace text_out_detail;
  if (!kWordDigits) {
    PutDigits(PutBlanks(end - 8, 8 - DigitCount(n)), n, DigitCount(n));
    return;
  }
  const std::uint64_t values = EightDigitValues(n);
  const std::uint64_t blanks = (std::uint64_t{1} << (8 * LeadingZeros(values))) - 1;
  const std::uint64_t word = ((values + kEightZeros) & ~blanks) | (kEightBlanks & blanks);
  std::memcpy(end - 8, &word, 8);
}
// How many columns PutNumber takes.
[[gnu::always_inline]] inline std::size_t NumberWidth(std::int64_t n) {
  return (n < 0 ? 1 : 0) + text_out_detail::DigitCount(text_out_detail::Magnitude(n));
}
// ExactText: at most 26 bytes. The bytes up to p + 14 may be written past
// the end it returns (what follows is written over them).
[[gnu::always_inline]] inline char* PutExact(char* p, Amount amount) {
  using namespace text_out_detail;
  const std::int64_t units = amount.units();
  const std::uint64_t magnitude = Magnitude(units);
  if (kWordDigits && magnitude < 100000000) {
    // Below 10000 units: the whole units and the four decimals are the
    // eight digits of the number of ten-thousandths, made at once.
    if (units < 0) *p++ = '-';
    const std::uint64_t digits = EightDigitValues(static_cast<std::uint32_t>(magnitude));
    const int lead = std::countr_zero(digits | std::uint64_t{1} << 24) / 8;  // of the whole units, keeping one
    const std::uint64_t text = digits + kEightZeros;
    const std::uint64_t whole = (text & 0xFFFFFFFFu) >> (8 * lead);
    std::memcpy(p, &whole, 8);
    p += 4 - lead;
    *p = '.';
    const auto decimals = static_cast<std::uint32_t>(text >> 32);
    std::memcpy(p + 1, &decimals, 4);
    return p + 5 - ((digits >> 56) == 0) - ((digits >> 48) == 0);
  }
  if (kWordDigits && magnitude < std::uint64_t{100000000} * 10000) {
    // The whole units, the point and all four decimals, of which the
    // zeros beyond the second are then dropped.
    if (units < 0) *p++ = '-';
    const auto fraction = static_cast<std::uint32_t>(magnitude % 10000);
    p = PutUpToEightDigits(p, static_cast<std::uint32_t>(magnitude / 10000));
    *p = '.';
    const std::uint32_t decimals = FourDigitText(fraction);
    std::memcpy(p + 1, &decimals, 4);
    return p + (fraction % 100 == 0 ? 3 : fraction % 10 == 0 ? 4 : 5);
  }
  const ExactParts parts = PartsOf(amount);
  if (parts.negative) *p++ = '-';
  p = PutDigits(p, parts.whole, DigitCount(parts.whole));
  *p++ = '.';
  return PutDigits(p, parts.fraction, parts.places);
}
// A number right-aligned in eight columns, counted up one at a time: for
// the record numbers of a table, one after the other. The columns are kept
// as one word: most steps add one to its last digit.
class RightAlignedCounter {
 public:
  explicit RightAlignedCounter(std::uint32_t n) : n_(n) { Make(); }  // n below 10^8 - 1
  // The eight columns, written before end.
  void PutBefore(char* end) const { std::memcpy(end - 8, &word_, 8); }
  void Next() {
    if (++n_ % 10 != 0) word_ += kLastDigitOne;
    else Make();
  }

 private:
  static constexpr std::uint64_t kLastDigitOne = std::endian::native == std::endian::little ? std::uint64_t{1} << 56 : 1;
  void Make() {
    char text[8];
    PutRightAligned(text + 8, n_);
    std::memcpy(&word_, text, 8);
  }
  std::uint32_t n_;
  std::uint64_t word_ = 0;
};
// The columns of ExactText before its decimal point (the sign included).
[[gnu::always_inline]] inline std::size_t ExactWholeWidth(Amount amount) {
  using namespace text_out_detail;
  const std::int64_t units = amount.units();
  return (units < 0 ? 1u : 0u) + DigitCount(Magnitude(units) / 10000);
}
// The columns of ExactText before its decimal point (the sign included) and
// after it.
struct ExactWidth {
  std::size_t before = 0;
  std::size_t after = 0;
};
[[gnu::always_inline]] inline ExactWidth ExactWidthOf(Amount amount) {
  using namespace text_out_detail;
  const ExactParts parts = PartsOf(amount);
  return {(parts.negative ? 1u : 0u) + DigitCount(parts.whole), parts.places};
}

// A code page 437 field without its trailing blanks and zero bytes: its
// length is also the columns and the code points of its UTF-8 form.
[[gnu::always_inline]] inline std::size_t FieldLength(std::string_view cp437) {
  // Zero bytes (a record that was never written) count as blanks: a byte
  // is one of the two (0x00 or 0x20) when nothing but its blank bit is
  // set. Eight at a time from the end, then the highest byte left.
  constexpr std::uint64_t kBlankBits = 0x2020202020202020u;
  const char* bytes = cp437.data();
  std::size_t end = cp437.size();
  auto last_of = [](std::uint64_t nonblank) { return static_cast<std::size_t>(63 - std::countl_zero(nonblank)) / 8 + 1; };
  for (std::uint64_t word; end >= 8; end -= 8) {
    std::memcpy(&word, bytes + end - 8, 8);
    if ((word &= ~kBlankBits) != 0) return end - 8 + last_of(word);
  }
  if (end >= 4) {
    // The bytes past end read as zero, that is as blanks.
    std::uint32_t low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + end - 4, 4);
    const std::uint64_t word = (low | std::uint64_t{high} << (8 * (end - 4))) & ~kBlankBits;
    return word != 0 ? last_of(word) : 0;
  }
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0')) --end;
  return end;
}
// The field as UTF-8 without its trailing blanks and zero bytes
// (AppendFieldText); room for 3 bytes a byte of the field.
[[gnu::always_inline]] inline char* PutFieldText(char* p, std::string_view cp437) {
  const std::string_view text = cp437.substr(0, FieldLength(cp437));
  return text_out_detail::Plain<>(text) ? PutText(p, text) : PutCp437AsUtf8(p, text);
}
// The same as a CSV field (CsvField) and as a JSON string (JsonString):
// room for 3 bytes a byte of the field and 2 more.
char* PutCsvText(char* p, std::string_view cp437);
char* PutJsonText(char* p, std::string_view cp437);
// The same as a text of a ledger journal: ";", ":", "[", "]" and "|" in
// their full-width forms (syntax in a description or a comment), and with
// strip_leading without the blanks it starts with too. Room for 3 bytes a
// byte of the field.
char* PutJournalText(char* p, std::string_view cp437, bool strip_leading);
// Ends a line that starts at line and is written up to p: its trailing
// blanks removed, then the line end. Returns the end.
inline char* EndLine(char* line, char* p) {
  while (p > line && p[-1] == ' ') --p;
  *p++ = '\n';
  return p;
}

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

// The layout of a TextTable for tables of thousands of rows that are written
// without keeping their cells: each cell is measured first (a pass over the
// records), then every row is written straight into an OutBuffer, cell by
// cell, padded as the widths say. The result is byte for byte what a
// TextTable of the same cells writes.
class ColumnLayout {
 public:
  explicit ColumnLayout(std::vector<TextTable::Column> columns);
  // A cell of the column that takes width columns; of a decimal column, a
  // number with its columns before and after the decimal point.
  void Measure(std::size_t column, std::size_t width) { width_[column] = std::max(width_[column], width); }
  void MeasureDecimal(std::size_t column, ExactWidth width) {
    whole_[column] = std::max(whole_[column], width.before);
    fraction_[column] = std::max(fraction_[column], width.after);
  }
  // After measuring: every column as wide as its widest cell and heading.
  // Returns the bytes a line can take at most: the indent, the separators
  // and cells of up to 3 bytes a column they take.
  std::size_t Fix(std::size_t indent);
  void WriteHeading(OutBuffer& out, std::string_view indent) const;
  std::size_t Width(std::size_t column) const { return width_[column]; }
  // Of a decimal column: the columns from the start of a cell to the
  // decimal point of its number.
  std::size_t PointAt(std::size_t column) const { return width_[column] - Tail(column); }
  // The blanks that pad a left-aligned cell after its text, and a
  // right-aligned one before it.
  [[gnu::always_inline]] char* Pad(char* p, std::size_t column, std::size_t cell_width) const {
    return PutBlanks(p, width_[column] - cell_width);
  }
  // The blanks of a number in a decimal column before it and after it.
  char* PadBeforeDecimal(char* p, std::size_t column, ExactWidth width) const {
    return PutBlanks(p, width_[column] - width.before - Tail(column));
  }
  char* PadAfterDecimal(char* p, std::size_t column, ExactWidth width) const {
    return PutBlanks(p, Tail(column) - (width.after > 0 ? width.after + 1 : 0));
  }

 private:
  std::size_t Tail(std::size_t column) const { return fraction_[column] > 0 ? fraction_[column] + 1 : 0; }
  std::vector<TextTable::Column> columns_;
  std::vector<std::size_t> width_, whole_, fraction_;
};

}  // namespace talmero
