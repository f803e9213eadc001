/*
 * Checks the codes that Keyboard hands out for scripted key presses. Each test builds a Console, a
 * ScriptedKeys source and a Keyboard in that order, since each is constructed from those before
 * it, then compares the codes read one by one. ResetFunctionKeys is checked for both kinds of
 * programmed key, and the last tests look at the screen rather than at codes.
 */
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
  // The third key is 59 + 2 = 61, which is F3.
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
  // The two idle steps are used up by the two polls that return nothing; the third poll gets the
  // x.
  keys.Idle(2).Type("x");
  EXPECT_EQ(keyboard.PollCode(), std::nullopt);
  EXPECT_EQ(keyboard.PollCode(), std::nullopt);
  EXPECT_EQ(keyboard.PollCode(), 'x');
}

TEST(KeyboardTest, ProgrammedOrdinaryKeysDeliverTheirText) {
  Console console;
  testing::ScriptedKeys keys(console);
  Keyboard keyboard(keys, console);
  keyboard.ProgramKey('q', "~");
  // A mapping belongs to one exact character code, so the one for q leaves Q alone.
  keys.Type("qQ");
  EXPECT_EQ(keyboard.ReadCode(), '~');
  EXPECT_EQ(keyboard.ReadCode(), 'Q');
  keyboard.ResetFunctionKeys();
  keys.Type("q");
  EXPECT_EQ(keyboard.ReadCode(), 'q');
}

// A program that looks for a key, by waiting or by polling, has what it drew
// on the terminal at once, not at the next tick of the throttle.
TEST(KeyboardTest, EveryLookForAKeyShowsTheScreenFirst) {
  struct CountingBackend : ConsoleBackend {
    int presents = 0;
    void Present(const ScreenImage&) override { ++presents; }
    void Restore() override {}
  };
  // Each way of looking gets fresh objects, so neither inherits queued codes or counts from the
  // other.
  for (bool poll : {false, true}) {
    CountingBackend backend;
    Console console(&backend);
    testing::ScriptedKeys keys(console);
    Keyboard keyboard(keys, console);
    keys.Type("x");
    console.PrintAt(1, 1, "menu");
    // Taken after printing, so that only presents caused by the look itself are counted.
    const int before = backend.presents;
    EXPECT_EQ(poll ? keyboard.PollCode() : std::optional<int>(keyboard.ReadCode()), 'x');
    EXPECT_EQ(backend.presents, before + 1) << (poll ? "poll" : "wait");
  }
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
    // The message must hold the text on the screen, so that a script that runs out shows where the
    // program stood.
    EXPECT_NE(std::string(error.what()).find("hello"), std::string::npos);
  }
}

}  // namespace
}  // namespace talmero
