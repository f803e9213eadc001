/*
 * Turns a failed operation, a file name and a reason into one message, and system error numbers
 * into PlatformError objects.
 */
#include "platform/error.h"

#include <cstring>

namespace talmero {

namespace {
std::string Describe(const std::string& operation, const std::string& file, const std::string& reason) {
  std::string text = operation;
  if (!file.empty()) text += " \"" + file + "\"";
  if (!reason.empty()) text += ": " + reason;
  return text;
}
}  // namespace

// Describe reads the three strings before they are moved, because the base class is initialised
// ahead of the members.
PlatformError::PlatformError(std::string operation, std::string file, std::string reason)
    : std::runtime_error(Describe(operation, file, reason)),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

PlatformError SystemError(const std::string& operation, const std::string& file, int error_number) {
  PlatformError error(operation, file, std::strerror(error_number));
  error.WithCode(error_number);
  return error;
}

}  // namespace talmero
