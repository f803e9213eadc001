#include "platform/terminal.h"

#include <gtest/gtest.h>

namespace talmero {
namespace {

TEST(ToneRunTest, TonesCloseTogetherSoundOnce) {
  // Times in seconds of a run of tones: a paste of refused keys, each with
  // its three tones, rings once; a tone after a quiet moment rings again.
  ToneRun run;
  EXPECT_TRUE(run.Starts(10.0));
  int rung = 0;
  for (int key = 0; key < 1000; ++key)
    for (int tone = 0; tone < 3; ++tone) rung += run.Starts(10.0 + key * 0.01 + tone * 0.001) ? 1 : 0;
  EXPECT_EQ(rung, 0);
  // Keys typed one after another, each inside the quiet time of the last,
  // are still one run however long it lasts.
  for (int key = 1; key <= 20; ++key) EXPECT_FALSE(run.Starts(20.0 + key * 0.2)) << key;
  // A pause longer than the quiet time starts a new run.
  EXPECT_TRUE(run.Starts(24.0 + ToneRun::kQuiet + 0.01));
  EXPECT_FALSE(run.Starts(24.0 + ToneRun::kQuiet + 0.02));
}

}  // namespace
}  // namespace talmero
