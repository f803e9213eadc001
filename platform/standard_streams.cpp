#include "platform/standard_streams.h"

#include <cstdio>
#include <streambuf>

namespace talmero {

namespace {

// A stream buffer that holds nothing itself: each output goes straight to
// the C library's stream, and a sync flushes it (std::cout's own buffer
// while the C++ streams are synchronised with stdio).
class StdioBuffer : public std::streambuf {
 public:
  explicit StdioBuffer(std::FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return std::fflush(file_) == 0 ? 0 : traits_type::eof();
    return std::putc(ch, file_) == EOF ? traits_type::eof() : ch;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return static_cast<std::streamsize>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_));
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

}  // namespace

std::ostream& StandardOutput() {
  static StdioBuffer buffer(stdout);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& StandardError() {
  static StdioBuffer buffer(stderr);
  static std::ostream stream(&buffer);
  static const bool unit_buffered = [] {
    stream.setf(std::ios_base::unitbuf);
    return true;
  }();
  (void)unit_buffered;
  return stream;
}

}  // namespace talmero
