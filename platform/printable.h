// Text as it may safely reach a terminal or a log: names of files, values of
// settings and messages that carry them can hold any byte, and a control or
// escape character would act on the terminal (retitle the window, clear it)
// instead of being read.
#pragma once

#include <string>
#include <string_view>

namespace talmero {

// Every byte outside printable ASCII (a control or escape character, say)
// written as \xNN.
inline std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace talmero
