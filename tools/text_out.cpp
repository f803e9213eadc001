/*
 * Turns amounts, numbers and code page 437 fields into UTF-8 text for CSV, JSON and journals, and
 * lays out tables. The Put functions write to a place the caller has made large enough and return
 * the end of what they wrote; the Append functions grow a string. Output to a stream is gathered
 * in large pieces and passed on when a piece is full or is flushed. Tables measure their cells as
 * they are added and write nothing until the widths of all columns are known, because a later row
 * can widen an earlier one.
 */
#include "tools/text_out.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/cp437.h"

namespace talmero {

using text_out_detail::Plain;

// The text is built on the stack, and its length is the returned end less the start.
void AppendExact(std::string& out, Amount amount) {
  char text[32];
  out.append(text, static_cast<std::size_t>(PutExact(text, amount) - text));
}

std::string ExactText(Amount amount) {
  std::string text;
  AppendExact(text, amount);
  return text;
}

// The longest 64-bit number, -9223372036854775808, has 20 characters and fits the 24.
void AppendNumber(std::string& out, std::int64_t n) {
  char text[24];
  out.append(text, static_cast<std::size_t>(PutNumber(text, n) - text));
}

void AppendFieldText(std::string& out, std::string_view cp437) {
  AppendCp437AsUtf8(out, cp437.substr(0, FieldLength(cp437)));
}

// The caller needs room for three bytes per field byte and two quotes: a code page 437 character
// takes at most three bytes in UTF-8, and a doubled quote only two. The field a,"b becomes
// "a,""b".
char* PutCsvText(char* p, std::string_view cp437) {
  // Of the characters that make a CSV field quoted, code page 437 shows
  // only the comma and the double quote as themselves (its control codes
  // are symbols), and no other byte's UTF-8 form holds them.
  const std::string_view text = cp437.substr(0, FieldLength(cp437));
  // The bytes can be copied as they are only if each one means the same in UTF-8, which Plain has
  // to establish along with the absence of the two characters.
  if (Plain<',', '"'>(text)) return PutText(p, text);
  if (text.find_first_of(",\"") == std::string_view::npos) return PutCp437AsUtf8(p, text);
  *p++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') *p++ = '"';
    p = PutCp437AsUtf8(p, text.substr(i, 1));
  }
  *p++ = '"';
  return p;
}

// Needs the same room as a CSV field, three bytes per field byte and two for the quotes, since an
// escaped character takes two.
char* PutJsonText(char* p, std::string_view cp437) {
  // Code page 437 shows its control codes as symbols: of the characters a
  // JSON string escapes, only the quote and the backslash are left.
  const std::string_view text = cp437.substr(0, FieldLength(cp437));
  *p++ = '"';
  if (Plain<'"', '\\'>(text)) {
    p = PutText(p, text);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"' || text[i] == '\\') *p++ = '\\';
      p = PutCp437AsUtf8(p, text.substr(i, 1));
    }
  }
  *p++ = '"';
  return p;
}

// The five characters ; : [ ] | are replaced by their full-width Unicode forms, which look alike
// but are different characters to a program reading the journal. Each takes three bytes, so three
// per field byte is enough room. With strip_leading a field of blanks writes nothing.
char* PutJournalText(char* p, std::string_view cp437, bool strip_leading) {
  std::string_view text = cp437.substr(0, FieldLength(cp437));
  if (strip_leading) {
    // Zero bytes show as blanks, and go with them.
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\0')) ++start;
    text.remove_prefix(start);
  }
  if (Plain<';', ':', '[', ']', '|'>(text)) return PutText(p, text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case ';': p = PutText(p, "\xEF\xBC\x9B"); break;
      case ':': p = PutText(p, "\xEF\xBC\x9A"); break;
      case '[': p = PutText(p, "\xEF\xBC\xBB"); break;
      case ']': p = PutText(p, "\xEF\xBC\xBD"); break;
      case '|': p = PutText(p, "\xEF\xBD\x9C"); break;
      default: p = PutCp437AsUtf8(p, text.substr(i, 1));
    }
  }
  return p;
}

// Takes text that is UTF-8 already and can hold real line ends, so those call for quotes here too.
// An empty text is written without quotes.
void AppendCsvField(std::string& out, std::string_view text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string CsvField(std::string_view text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto plain = [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control codes
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\';
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A run of characters that stand for themselves, in one append.
    std::size_t run = i;
    while (run < text.size() && plain(text[run])) ++run;
    out.append(text.substr(i, run - i));
    // The text may end with the run, and then there is no character to escape at this position.
    if (run == text.size()) break;
    i = run + 1;
    const char c = text[run];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {
constexpr std::size_t kOutPiece = std::size_t{256} << 10;
}  // namespace

OutBuffer::OutBuffer(std::ostream& out)
    : out_(out), size_(kOutPiece), buffer_(std::make_unique_for_overwrite<char[]>(kOutPiece)), at_(buffer_.get()),
      end_(at_ + size_) {}

// Hands the gathered bytes to the stream but does not flush the stream itself.
void OutBuffer::Flush() {
  if (at_ > buffer_.get()) out_.write(buffer_.get(), at_ - buffer_.get());
  at_ = buffer_.get();
}

// The held bytes are written first, so the old buffer can be dropped without copying. A buffer
// once enlarged keeps its size, and places handed out earlier are no longer valid.
void OutBuffer::MakeRoom(std::size_t n) {
  Flush();
  if (n <= size_) return;
  buffer_ = std::make_unique_for_overwrite<char[]>(n);
  size_ = n;
  at_ = buffer_.get();
  end_ = at_ + size_;
}

void OutBuffer::Append(std::string_view text) { Commit(PutText(Room(text.size()), text)); }

PieceBuffer::PieceBuffer(std::ostream& target) : target_(target), piece_(std::size_t{256} << 10) {
  setp(piece_.data(), piece_.data() + piece_.size());
}

// Passes on what is still held, so the target stream must outlive this buffer.
PieceBuffer::~PieceBuffer() { sync(); }

int PieceBuffer::sync() {
  const std::ptrdiff_t held = pptr() - pbase();
  if (held > 0) target_.write(pbase(), held);
  // The piece is emptied even if the write failed; the caller learns of the failure from the
  // returned -1, and the text is not tried again.
  setp(piece_.data(), piece_.data() + piece_.size());
  return target_.good() ? 0 : -1;
}

// Called when the piece is full: it is written out and c becomes the first character of the next.
// With end-of-file as c there is nothing to store, and not_eof reports success.
PieceBuffer::int_type PieceBuffer::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// Text that fits is copied. Otherwise the held piece goes out first, to keep the order, and the
// text starts a new piece or, if it would fill one, goes straight to the target. With 262000 of
// 262144 bytes held, 200 more do not fit into the 144 left and start a new piece.
std::streamsize PieceBuffer::xsputn(const char* text, std::streamsize n) {
  if (n <= 0) return 0;
  if (n <= epptr() - pptr()) {
    std::memcpy(pptr(), text, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (sync() != 0) return 0;
  if (n >= static_cast<std::streamsize>(piece_.size())) {
    target_.write(text, n);
    return target_.good() ? n : 0;
  }
  std::memcpy(pptr(), text, static_cast<std::size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

// Counts one column for each character by leaving out UTF-8 continuation bytes: "Café" has five
// bytes and width 4.
std::size_t DisplayWidth(std::string_view utf8) {
  // Eight bytes at a time while they are ASCII (one column each).
  std::size_t i = 0, width = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + i, 8);
    // The index stays at the start of this block, so the loop below counts it byte by byte.
    if ((word & 0x8080808080808080u) != 0) break;
    width += 8;
  }
  for (; i < utf8.size(); ++i) width += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
  return width;
}

void TextTable::AddRow(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) AddCell(cell);
  EndRow();
}

// The numbers are for rows still to come, on top of those held.
void TextTable::Reserve(std::size_t rows, std::size_t bytes_per_row) {
  cells_.reserve(cells_.size() + rows * columns_.size());
  rows_.reserve(rows_.size() + rows);
  text_.reserve(text_.size() + rows * bytes_per_row);
}

// All texts lie end to end in text_, and a cell stores only where its own ends; it starts where
// the cell before it ended. The ends have 32 bits, so the texts together must stay below 4 GiB.
void TextTable::EndCell() {
  const std::uint32_t start = cells_.empty() ? 0 : cells_.back().end;
  Cell cell;
  cell.end = static_cast<std::uint32_t>(text_.size());
  const std::string_view text(text_.data() + start, cell.end - start);
  const std::size_t column = cells_.size() - row_start_;
  const std::size_t width = DisplayWidth(text);
  cell.width = static_cast<std::uint32_t>(width);
  // A cell beyond the last column is stored but neither measured nor printed.
  if (column < columns_.size()) {
    if (columns_[column].align == Align::kDecimal && !text.empty()) {
      const std::size_t at = text.find('.');
      // "-25.50" counts 3 before the point and 2 after it; "12" counts 2 and 0.
      const std::size_t before = at == std::string_view::npos ? width : DisplayWidth(text.substr(0, at));
      const std::size_t after = at == std::string_view::npos ? 0 : width - before - 1;
      cell.before = static_cast<std::uint16_t>(std::min<std::size_t>(before, UINT16_MAX));
      cell.after = static_cast<std::uint16_t>(std::min<std::size_t>(after, UINT16_MAX));
      // The two sides have separate maxima, since they can come from different rows: "1500.00" and
      // "0.125" give 4 and 3, and so a column of 8, wider than either text.
      whole_[column] = std::max<std::size_t>(whole_[column], cell.before);
      fraction_[column] = std::max<std::size_t>(fraction_[column], cell.after);
    } else {
      width_[column] = std::max<std::size_t>(width_[column], cell.width);
    }
  }
  cells_.push_back(cell);
}

// A row is remembered by the index of its first cell, so a row without cells still gives a line.
void TextTable::EndRow() {
  rows_.push_back(row_start_);
  row_start_ = static_cast<std::uint32_t>(cells_.size());
}

namespace {

// Appends to a string.
struct StringSink {
  std::string& text;
  std::size_t at = 0;
  // Room for at most n more bytes, from the returned place on.
  char* Room(std::size_t n) {
    // The string is lengthened by the upper limit and cut back in Written. The returned place is
    // valid only until the string changes again.
    at = text.size();
    text.resize(at + n);
    return text.data() + at;
  }
  // The bytes up to end are written.
  void Written(const char* end) { text.resize(static_cast<std::size_t>(end - text.data())); }
  void Done() {}
};

// Gathers lines and writes them to a stream in large pieces. The piece is
// left uninitialised and kept below the size the allocator maps afresh, so
// that the tables of a run (one per index file) reuse the same memory.
struct StreamSink {
  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::ostream& out;
  std::size_t size = kPiece;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  std::size_t used = 0;
  char* Room(std::size_t n) {
    // Writing the held lines empties the buffer, so a larger one can replace it without losing
    // any.
    if (used + n > size) {
      Done();
      if (n > size) {
        buffer = std::make_unique_for_overwrite<char[]>(n);
        size = n;
      }
    }
    return buffer.get() + used;
  }
  void Written(const char* end) { used = static_cast<std::size_t>(end - buffer.get()); }
  void Done() {
    out.write(buffer.get(), static_cast<std::streamsize>(used));
    used = 0;
  }
};

char* Blanks(char* p, std::size_t count) {
  std::memset(p, ' ', count);
  return p + count;
}

char* Put(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty view may hold no pointer at all
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

}  // namespace

void TextTable::Write(std::ostream& out, std::string_view indent) const {
  StreamSink sink{out};
  WriteTo(sink, indent);
}

void TextTable::Write(std::string& out, std::string_view indent) const {
  StringSink sink{out};
  WriteTo(sink, indent);
}

template <typename Sink>
void TextTable::WriteTo(Sink& sink, std::string_view indent) const {
  const std::size_t n = columns_.size();
  // Works on a copy, so writing does not change the table.
  std::vector<std::size_t> width = width_;
  // A line takes at most the indent, the columns two blanks apart, the
  // bytes of its texts and the line end.
  std::size_t line_bytes = indent.size() + 2 * n + 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (columns_[i].align == Align::kDecimal)
      width[i] = std::max(width[i], whole_[i] + (fraction_[i] > 0 ? fraction_[i] + 1 : 0));
    width[i] = std::max(width[i], DisplayWidth(columns_[i].heading));
    line_bytes += width[i];
  }
  // Trailing blanks removed.
  auto end_line = [](char* line, char* p) {
    while (p > line && p[-1] == ' ') --p;
    *p++ = '\n';
    return p;
  };
  // The heading.
  std::size_t heading_bytes = line_bytes;
  for (const Column& column : columns_) heading_bytes += column.heading.size();
  char* line = sink.Room(heading_bytes);
  char* p = Put(line, indent);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& heading = columns_[i].heading;
    const std::size_t w = DisplayWidth(heading);
    if (i > 0) p = Blanks(p, 2);
    if (columns_[i].align == Align::kLeft) {
      p = Blanks(Put(p, heading), width[i] - w);
    } else {
      p = Put(Blanks(p, width[i] - w), heading);
    }
  }
  sink.Written(end_line(line, p));
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    const std::uint32_t first = rows_[k];
    const std::uint32_t end = k + 1 < rows_.size() ? rows_[k + 1] : static_cast<std::uint32_t>(cells_.size());
    // Taken from the last cell of the row before, which also steps over cells that row had beyond
    // the columns.
    std::uint32_t start = first == 0 ? 0 : cells_[first - 1].end;
    line = sink.Room(line_bytes + (end > first ? cells_[end - 1].end - start : 0));
    p = Put(line, indent);
    for (std::size_t i = 0; i < n; ++i) {
      Cell cell;
      std::string_view text;
      // A row with too few cells gets empty texts for the rest, and the blanks at its end are
      // trimmed.
      if (first + i < end) {
        cell = cells_[first + i];
        text = std::string_view(text_.data() + start, cell.end - start);
        start = cell.end;
      }
      if (i > 0) p = Blanks(p, 2);
      switch (columns_[i].align) {
        case Align::kLeft:
          p = Blanks(Put(p, text), width[i] - cell.width);
          break;
        case Align::kRight:
          p = Put(Blanks(p, width[i] - cell.width), text);
          break;
        case Align::kDecimal: {
          if (text.empty()) {
            p = Blanks(p, width[i]);
            break;
          }
          // Right edge of the column is the end of the longest fraction.
          const std::size_t tail = fraction_[i] > 0 ? fraction_[i] + 1 : 0;
          // In a column with 4 before the point and 2 after it, 7 wide, tail is 3. The text "5"
          // uses none of it and gets 3 blanks on each side, which puts it above the units of
          // "1500.00".
          const std::size_t used = cell.after > 0 ? cell.after + 1u : 0u;
          p = Blanks(Put(Blanks(p, width[i] - cell.before - tail), text), tail - used);
          break;
        }
      }
    }
    sink.Written(end_line(line, p));
  }
  sink.Done();
}

ColumnLayout::ColumnLayout(std::vector<TextTable::Column> columns)
    : columns_(std::move(columns)), width_(columns_.size()), whole_(columns_.size()), fraction_(columns_.size()) {}

// Settles the widths, so it has to run before a heading or line is laid out with them. The result
// is an upper limit for a line, with three bytes for each column of width: indent 2 and widths 10
// and 7 give 2 + 4 + 1 + 51 = 58.
std::size_t ColumnLayout::Fix(std::size_t indent) {
  std::size_t line_bytes = indent + 2 * columns_.size() + 1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].align == TextTable::Align::kDecimal) width_[i] = std::max(width_[i], whole_[i] + Tail(i));
    width_[i] = std::max(width_[i], DisplayWidth(columns_[i].heading));
    line_bytes += 3 * width_[i];
  }
  return line_bytes;
}

void ColumnLayout::WriteHeading(OutBuffer& out, std::string_view indent) const {
  std::size_t bytes = indent.size() + 2 * columns_.size() + 1;
  // The bytes of the heading are added to the width because a heading with characters beyond ASCII
  // has more bytes than columns.
  for (std::size_t i = 0; i < columns_.size(); ++i) bytes += width_[i] + columns_[i].heading.size();
  char* line = out.Room(bytes);
  char* p = PutText(line, indent);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string& heading = columns_[i].heading;
    if (i > 0) p = PutBlanks(p, 2);
    if (columns_[i].align == TextTable::Align::kLeft) {
      p = Pad(PutText(p, heading), i, DisplayWidth(heading));
    } else {
      p = PutText(Pad(p, i, DisplayWidth(heading)), heading);
    }
  }
  out.Commit(EndLine(line, p));
}

}  // namespace talmero
