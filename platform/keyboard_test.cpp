#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

TEST(KeyboardTest, ExtendedKeysArriveAsZeroAndScanCode) {
  Console console;
  testing::ScriptedKeys keys(console);
  Keyboard keyboard(keys, console);
  keys.Type("a").Extended(scan::kUp).Extended(scan::kF1);
  EXPECT_EQ(keyboard.ReadCode(), 'a');
  EXPECT_EQ(keyboard.ReadCode(), 0);
  EXPECT_EQ(keyboard.ReadCode(), scan::kUp);
  EXPECT_EQ(keyboard.ReadCode(), 0);
  EXPECT_EQ(keyboard.ReadCode(), scan::kF1);
}

TEST(KeyboardTest, ProgrammedFunctionKeysDeliverTheirText) {
  Console console;
  testing::ScriptedKeys keys(console);
  Keyboard keyboard(keys, console);
  keyboard.ProgramFunctionKey(1, "~");
  keyboard.ProgramFunctionKey(2, "\x13");
  keys.Extended(scan::kF1).Extended(scan::kF2).Extended(scan::kF1 + 2);
  EXPECT_EQ(keyboard.ReadCode(), '~');
  EXPECT_EQ(keyboard.ReadCode(), 19);
  EXPECT_EQ(keyboard.ReadCode(), 0);  // F3 is not programmed
  EXPECT_EQ(keyboard.ReadCode(), scan::kF1 + 2);
  keyboard.ResetFunctionKeys();
  keys.Extended(scan::kF1);
  EXPECT_EQ(keyboard.ReadCode(), 0);
  EXPECT_EQ(keyboard.ReadCode(), scan::kF1);
}

TEST(KeyboardTest, PollingReturnsNothingWhileNoKeyIsReady) {
  Console console;
  testing::ScriptedKeys keys(console);
  Keyboard keyboard(keys, console);
  keys.Idle(2).Type("x");
  EXPECT_EQ(keyboard.PollCode(), std::nullopt);
  EXPECT_EQ(keyboard.PollCode(), std::nullopt);
  EXPECT_EQ(keyboard.PollCode(), 'x');
}

TEST(KeyboardTest, WaitingOnAnEmptyScriptFailsWithTheScreen) {
  Console console;
  console.PrintAt(1, 1, "hello");
  testing::ScriptedKeys keys(console);
  Keyboard keyboard(keys, console);
  try {
    keyboard.ReadCode();
    FAIL() << "expected HarnessError";
  } catch (const HarnessError& error) {
    EXPECT_NE(std::string(error.what()).find("hello"), std::string::npos);
  }
}

}  // namespace
}  // namespace talmero
