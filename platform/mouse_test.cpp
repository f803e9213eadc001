#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace talmero {
namespace {

using Seen = std::tuple<int, int, int, int, bool>;  // row, col, buttons, pressed, moved

Seen Read(Mouse& mouse) {
  const MouseState s = mouse.Read();
  return {s.row, s.col, s.buttons, s.pressed, s.moved};
}

TEST(MouseTest, WithoutADeviceThePointerIsOverNoCellAndNoButtonIsDown) {
  Mouse mouse;
  EXPECT_EQ(Read(mouse), Seen(0, 0, 0, 0, false));
  EXPECT_FALSE(mouse.Read().over_console());
  EXPECT_FALSE(mouse.present());
}

TEST(MouseTest, EachReadTakesInOneReportInTheOrderTheyCame) {
  Mouse mouse;
  // A movement, a press, a movement and a release between two polls: four
  // reads see them one by one, so a quick click is not lost.
  mouse.MoveTo(11, 30);
  mouse.SetButtons(1);
  mouse.MoveTo(12, 30);
  mouse.SetButtons(0);
  mouse.MoveTo(12, 30);  // the same cell again: no movement
  EXPECT_EQ(mouse.pending(), 5u);
  EXPECT_EQ(Read(mouse), Seen(11, 30, 0, 0, true));
  EXPECT_EQ(Read(mouse), Seen(11, 30, 1, 1, false));
  EXPECT_EQ(Read(mouse), Seen(12, 30, 1, 0, true));
  EXPECT_EQ(Read(mouse), Seen(12, 30, 0, 0, false));
  EXPECT_EQ(Read(mouse), Seen(12, 30, 0, 0, false));
  EXPECT_EQ(Read(mouse), Seen(12, 30, 0, 0, false));  // nothing queued: nothing new
  EXPECT_EQ(mouse.pending(), 0u);
  EXPECT_TRUE(mouse.present());
}

TEST(MouseTest, ACellOutsideTheConsoleIsNoCell) {
  Mouse mouse;
  for (auto [row, col] : {std::pair{26, 10}, {10, 81}, {0, 10}, {10, 0}, {-1, -1}}) {
    mouse.MoveTo(10, 10);
    mouse.MoveTo(row, col);
    mouse.Read();
    EXPECT_EQ(Read(mouse), Seen(0, 0, 0, 0, true)) << row << "," << col;
  }
  mouse.MoveTo(25, 80);
  EXPECT_EQ(Read(mouse), Seen(25, 80, 0, 0, true));
}

TEST(MouseTest, ResetReleasesTheButtonsUntilTheNextPress) {
  Mouse mouse;
  mouse.MoveTo(3, 3);
  mouse.SetButtons(2);
  mouse.Read();
  EXPECT_TRUE(mouse.Read().right());
  mouse.Reset();
  EXPECT_EQ(Read(mouse), Seen(3, 3, 0, 0, false));  // held or not; the pointer stays
  mouse.SetButtons(2);                                // still held: the driver sees a press
  EXPECT_EQ(Read(mouse), Seen(3, 3, 2, 2, false));
  mouse.SetButtons(3);
  EXPECT_EQ(Read(mouse), Seen(3, 3, 3, 1, false));  // only the button that went down is pressed
}

TEST(MouseTest, ReportsNobodyReadsAreBoundedAndStillCount) {
  Mouse mouse;
  for (int i = 1; i <= 50; ++i) mouse.MoveTo(1, i);
  for (int i = 0; i < 300; ++i) mouse.MoveTo(1, 50);
  EXPECT_EQ(mouse.pending(), Mouse::kMaxPending);
  MouseState last;
  while (mouse.pending() > 0) last = mouse.Read();
  EXPECT_EQ(last.col, 50);  // the oldest reports were taken in, not dropped
}

TEST(PointerTrackerTest, TerminalPositionsBecomeCellsAndPressesBecomeButtons) {
  Mouse mouse;
  PointerTracker tracker(mouse);
  tracker.Report(60, 3, 0, 0);  // the first report puts the pointer there
  tracker.Report(60, 4, 0, 0);
  tracker.Report(58, 4, 0, 0);
  tracker.Report(58, 4, 0, 0);  // no movement, no report
  tracker.Report(58, 4, 1, 0);
  tracker.Report(58, 4, 1, 0);  // a press while held changes nothing
  tracker.Report(59, 4, 0, 1);
  tracker.Report(59, 4, 2, 2);  // down and up in one report: both are seen
  tracker.Report(81, 4, 0, 0);  // beside the console: over no cell
  tracker.Report(90, 4, 0, 0);  // and still beside it: no report
  EXPECT_EQ(mouse.pending(), 9u);
  const std::vector<Seen> expected = {{3, 60, 0, 0, true},  {4, 60, 0, 0, true}, {4, 58, 0, 0, true},
                                      {4, 58, 1, 1, false}, {4, 59, 1, 0, true}, {4, 59, 0, 0, false},
                                      {4, 59, 2, 2, false}, {4, 59, 0, 0, false}, {0, 0, 0, 0, true}};
  for (const Seen& seen : expected) EXPECT_EQ(Read(mouse), seen);
}

}  // namespace
}  // namespace talmero
