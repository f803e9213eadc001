#include "tools/text_out.h"

#include <algorithm>

namespace talmero {

std::string ExactText(Amount amount) {
  std::string text = amount.ToText(4);
  // Four decimals are exact; drop the zeros beyond the second.
  for (int i = 0; i < 2 && text.back() == '0'; ++i) text.pop_back();
  return text;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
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
  return out + "\"";
}

std::size_t DisplayWidth(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Digits before and after the decimal point of a number text ("-12.5" gives
// 3 and 1; "7" gives 1 and 0).
std::pair<std::size_t, std::size_t> DecimalParts(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return {DisplayWidth(text), 0};
  return {DisplayWidth(text.substr(0, point)), DisplayWidth(text.substr(point + 1))};
}

}  // namespace

void TextTable::Write(std::ostream& out, std::string_view indent) const {
  const std::size_t n = columns_.size();
  auto cell = [](const std::vector<std::string>& row, std::size_t i) -> std::string_view {
    return i < row.size() ? std::string_view(row[i]) : std::string_view();
  };
  // Per column: overall width; for decimal columns the widths of the whole
  // and fraction parts.
  std::vector<std::size_t> width(n), whole(n), fraction(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& row : rows_) {
      const std::string_view text = cell(row, i);
      if (columns_[i].align == Align::kDecimal && !text.empty()) {
        const auto [w, f] = DecimalParts(text);
        whole[i] = std::max(whole[i], w);
        fraction[i] = std::max(fraction[i], f);
      } else {
        width[i] = std::max(width[i], DisplayWidth(text));
      }
    }
    if (columns_[i].align == Align::kDecimal)
      width[i] = std::max(width[i], whole[i] + (fraction[i] > 0 ? fraction[i] + 1 : 0));
    width[i] = std::max(width[i], DisplayWidth(columns_[i].heading));
  }
  auto write_line = [&](const std::vector<std::string>& row, bool heading) {
    std::string line(indent);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view text = heading ? std::string_view(columns_[i].heading) : cell(row, i);
      const std::size_t w = DisplayWidth(text);
      if (i > 0) line += "  ";
      Align align = columns_[i].align;
      if (heading && align == Align::kDecimal) align = Align::kRight;
      switch (align) {
        case Align::kLeft:
          line += std::string(text) + Spaces(width[i] - w);
          break;
        case Align::kRight:
          line += Spaces(width[i] - w) + std::string(text);
          break;
        case Align::kDecimal: {
          if (text.empty()) {
            line += Spaces(width[i]);
            break;
          }
          const auto [before, after] = DecimalParts(text);
          // Right edge of the column is the end of the longest fraction.
          const std::size_t tail = fraction[i] > 0 ? fraction[i] + 1 : 0;
          const std::size_t used = after > 0 ? after + 1 : 0;
          const std::size_t pad_right = tail - used;
          line += Spaces(width[i] - before - tail) + std::string(text) + Spaces(pad_right);
          break;
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  write_line({}, true);
  for (const auto& row : rows_) write_line(row, false);
}

}  // namespace talmero
