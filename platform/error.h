// The one error type of the platform layer, and the few signals that end a run.
#pragma once

#include <stdexcept>
#include <string>

namespace talmero {

// Every failure of the platform (a file that cannot be opened, read, written,
// renamed or deleted, a directory that cannot be made, a program that cannot
// be started) is reported by throwing PlatformError. It names the operation,
// the file or path concerned and the system's reason, so that the error report
// of the program frame can say exactly what went wrong.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string operation, std::string file, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  // The errno value behind the failure, or 0 when the platform itself refused.
  int code() const { return code_; }
  PlatformError& WithCode(int code) {
    code_ = code;
    return *this;
  }

 private:
  std::string operation_;
  std::string file_;
  std::string reason_;
  int code_ = 0;
};

// Builds a PlatformError from errno (or the given error number).
PlatformError SystemError(const std::string& operation, const std::string& file, int error_number);

// The terminal went away (end of input): the program ends instead of waiting
// for keys that will never come.
class EndOfInput : public std::runtime_error {
 public:
  EndOfInput() : std::runtime_error("the keyboard input ended") {}
};

// Raised only by the test doubles (an empty key script, a misuse of the test
// machine). The program frame never catches it, so a test fails with its
// message instead of seeing an error report.
class HarnessError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace talmero
