// Little-endian fields and fixed-width text fields of the data files.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace talmero {

inline std::int16_t GetInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void PutInt16(std::span<std::uint8_t> bytes, std::size_t offset, int value) {
  const auto v = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::int64_t GetInt64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if constexpr (std::endian::native == std::endian::little) {
    // One load: the compiler does not always see one in the loop below.
    std::int64_t v;
    std::memcpy(&v, bytes.subspan(offset, 8).data(), 8);
    return v;
  }
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return static_cast<std::int64_t>(v);
}

inline void PutInt64(std::span<std::uint8_t> bytes, std::size_t offset, std::int64_t value) {
  auto v = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

inline double GetDouble(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const auto bits = static_cast<std::uint64_t>(GetInt64(bytes, offset));
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void PutDouble(std::span<std::uint8_t> bytes, std::size_t offset, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutInt64(bytes, offset, static_cast<std::int64_t>(bits));
}

// width bytes at offset, as they stand.
inline std::string GetText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), width);
}

// text left-aligned in width bytes at offset, padded with blanks (cut to width).
inline void PutText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
}

// text without its trailing blanks.
inline std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

}  // namespace talmero
