/*
 * Turns key presses into a stream of codes. ReadCode and PollCode both take from the front of one
 * queue, which Queue fills with a single code, a pair or a programmed text per press, so the rest
 * of a press waits for later calls.
 */
#include "platform/keyboard.h"

#include "platform/console.h"

namespace talmero {

void Keyboard::Queue(const KeyPress& key) {
  if (!key.extended) {
    auto mapped = mapped_.find(key.code);
    if (mapped == mapped_.end()) {
      pending_.push_back(key.code);
      return;
    }
    // The cast keeps codes above 127 from turning negative where char is signed.
    for (char c : mapped->second) pending_.push_back(static_cast<std::uint8_t>(c));
    return;
  }
  auto programmed = programmed_.find(key.code);
  if (programmed != programmed_.end()) {
    for (char c : programmed->second) pending_.push_back(static_cast<std::uint8_t>(c));
    return;
  }
  pending_.push_back(0);
  pending_.push_back(key.code);
}

int Keyboard::ReadCode() {
  // If the source answers with nothing, it flushes and waits again, so front() never meets an
  // empty queue.
  while (pending_.empty()) {
    console_.Flush();
    if (auto key = source_.Next(true)) Queue(*key);
  }
  int c = pending_.front();
  pending_.pop_front();
  return c;
}

std::optional<int> Keyboard::PollCode() {
  if (pending_.empty()) {
    // The program looks for a key: what it drew is shown now, not at the
    // next tick.
    console_.Flush();
    if (auto key = source_.Next(false)) Queue(*key);
  }
  if (pending_.empty()) return std::nullopt;
  int c = pending_.front();
  pending_.pop_front();
  return c;
}

void Keyboard::ProgramKey(std::uint8_t key, const std::string& codes) {
  if (codes.empty())
    mapped_.erase(key);
  else
    mapped_[key] = codes;
}

void Keyboard::ProgramFunctionKey(int n, const std::string& codes) {
  // For n = 10 this is 59 + 10 - 1 = 68, kF10.
  const int scan_code = n <= 10 ? scan::kF1 + n - 1 : 0;
  if (n < 1 || n > 10) return;
  if (codes.empty())
    programmed_.erase(scan_code);
  else
    programmed_[scan_code] = codes;
}

}  // namespace talmero
