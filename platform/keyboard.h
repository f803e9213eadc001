// The PC keyboard as the programs expect it: one code per ordinary key, two
// codes (0, scan code) per extended key, and function keys that can be
// programmed to deliver a text instead.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace talmero {

class Console;

// Scan codes of the extended keys.
namespace scan {
constexpr int kF1 = 59;
constexpr int kF2 = 60;
constexpr int kF10 = 68;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
}  // namespace scan

// Codes of the ordinary keys the programs look for.
namespace code {
constexpr int kBackspace = 8;
constexpr int kReturn = 13;
constexpr int kSave = 19;
constexpr int kBack = 24;
constexpr int kEscape = 27;
constexpr int kAbandon = 126;  // "~"
}  // namespace code

// One key press as a key source delivers it.
struct KeyPress {
  bool extended = false;
  std::uint8_t code = 0;  // the character code, or the scan code of an extended key
  static KeyPress Char(std::uint8_t c) { return {false, c}; }
  static KeyPress Extended(std::uint8_t scan_code) { return {true, scan_code}; }
  bool operator==(const KeyPress&) const = default;
};

// Where key presses come from: the terminal, or a test script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key press. With wait, blocks until there is one; without, returns
  // at once with nothing when no key is ready. A program that polls again and
  // again while nothing reaches it and its screen does not change is waiting
  // for input: a source may then hold such a poll until something comes (a
  // key, a pointer report, a change of size, a signal), so that the program
  // sleeps instead of spinning. Throws EndOfInput when the input has ended
  // for good.
  virtual std::optional<KeyPress> Next(bool wait) = 0;
};

class Keyboard {
 public:
  // The console is brought up to date before every wait for a key.
  Keyboard(KeySource& source, Console& console) : source_(source), console_(console) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // One code, waiting for it. An extended key gives 0 now and its scan code
  // on the next call.
  int ReadCode();
  // One code when one is ready, without waiting. The console is brought up
  // to date first.
  std::optional<int> PollCode();

  // Function key n (1 to 10) delivers these codes from now on; an empty text
  // restores its own two codes.
  void ProgramFunctionKey(int n, const std::string& codes);
  // An ordinary key delivers these codes from now on; an empty text
  // restores its own code.
  void ProgramKey(std::uint8_t key, const std::string& codes);
  void ResetFunctionKeys() {
    programmed_.clear();
    mapped_.clear();
  }

 private:
  void Queue(const KeyPress& key);

  KeySource& source_;
  Console& console_;
  std::deque<int> pending_;
  std::map<int, std::string> programmed_;
  std::map<int, std::string> mapped_;
};

}  // namespace talmero
