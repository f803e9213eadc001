// A file held in memory, for the fuzz targets: the record readers see the
// fuzzer's bytes exactly as they would see a file on the disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero::fuzz {

class MemoryFile : public File {
 public:
  MemoryFile(std::string name, std::span<const std::uint8_t> bytes) : name_(std::move(name)), bytes_(bytes.begin(), bytes.end()) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (bytes_.size() < offset + data.size()) bytes_.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::uint64_t Size() override { return bytes_.size(); }
  void Truncate(std::uint64_t size) override { bytes_.resize(size, 0); }
  void Sync() override {}
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace talmero::fuzz
