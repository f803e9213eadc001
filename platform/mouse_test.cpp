#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace talmero {
namespace {

TEST(MouseTest, WithoutADeviceThePointerStaysAndNoButtonIsDown) {
  Mouse mouse;
  const MouseState before = mouse.Read();
  mouse.Confine(1, 1, 25, 80);
  EXPECT_EQ(mouse.Read().x, before.x);
  EXPECT_EQ(mouse.Read().y, before.y);
  EXPECT_EQ(mouse.Read().buttons, 0);
  EXPECT_FALSE(mouse.present());
}

TEST(MouseTest, AOneCellRectangleParksThePointerOnThatCell) {
  Mouse mouse;
  mouse.Confine(8, 20, 8, 20);
  EXPECT_EQ(mouse.Read().row(), 8);
  EXPECT_EQ(mouse.Read().col(), 20);
  EXPECT_EQ(mouse.Read().x, 19 * 8);
  EXPECT_EQ(mouse.Read().y, 7 * 8);
  // Movements stay inside the confinement.
  mouse.Move(3, 2);
  EXPECT_EQ(mouse.Read().row(), 8);
  mouse.Confine(1, 1, 25, 80);
  mouse.Move(0, 2);
  EXPECT_EQ(mouse.Read().row(), 10);
  mouse.SetButtons(2);
  EXPECT_TRUE(mouse.Read().right());
  EXPECT_FALSE(mouse.Read().left());
}

TEST(MouseTest, EachReadTakesInOneReportInTheOrderTheyCame) {
  Mouse mouse;
  mouse.Confine(1, 1, 25, 80);
  mouse.Confine(10, 10, 10, 10);
  mouse.Confine(1, 1, 25, 80);
  // A movement, a press and a release between two polls: three reads see
  // them one by one, so a quick click is not lost.
  mouse.Move(0, 1);
  mouse.SetButtons(1);
  mouse.SetButtons(0);
  EXPECT_EQ(mouse.pending(), 3u);
  MouseState seen = mouse.Read();
  EXPECT_EQ(seen.row(), 11);
  EXPECT_FALSE(seen.left());
  EXPECT_TRUE(mouse.Read().left());
  seen = mouse.Read();
  EXPECT_FALSE(seen.left());
  EXPECT_EQ(seen.row(), 11);
  EXPECT_EQ(mouse.pending(), 0u);
  EXPECT_TRUE(mouse.present());
}

TEST(MouseTest, AMovementQueuedBeforeAParkMovesFromTheParkedCell) {
  Mouse mouse;
  mouse.Move(0, -1);
  mouse.Confine(8, 20, 8, 20);
  mouse.Confine(5, 20, 15, 40);
  EXPECT_EQ(mouse.Read().row(), 7);
}

TEST(MouseTest, ResetReleasesTheButtonsAndLiftsTheConfinement) {
  Mouse mouse;
  mouse.Confine(3, 3, 3, 3);
  mouse.SetButtons(2);
  EXPECT_TRUE(mouse.Read().right());
  mouse.Reset();
  const MouseState reset = mouse.Read();
  EXPECT_EQ(reset.buttons, 0);  // held or not, until the next press
  EXPECT_EQ(reset.row(), 13);
  EXPECT_EQ(reset.col(), 41);
  mouse.Move(100, 100);
  EXPECT_EQ(mouse.Read().row(), 25);
  EXPECT_EQ(mouse.Read().col(), 80);
}

TEST(MouseTest, ReportsNobodyReadsAreBoundedAndStillCount) {
  Mouse mouse;
  mouse.Confine(1, 1, 1, 1);
  mouse.Confine(1, 1, 25, 80);
  for (int i = 0; i < 50; ++i) mouse.Move(1, 0);
  for (int i = 0; i < 300; ++i) mouse.Move(0, 0);
  EXPECT_EQ(mouse.pending(), Mouse::kMaxPending);
  MouseState last;
  while (mouse.pending() > 0) last = mouse.Read();
  EXPECT_EQ(last.col(), 51);  // the oldest reports were taken in, not dropped
}

TEST(PointerTrackerTest, TerminalPositionsBecomeMovementsAndPressesBecomeButtons) {
  Mouse mouse;
  mouse.Confine(10, 10, 10, 10);
  mouse.Confine(1, 1, 25, 80);
  PointerTracker tracker(mouse);
  tracker.Report(60, 3, 0, 0);  // where the terminal's pointer starts: no movement
  EXPECT_EQ(mouse.pending(), 0u);
  tracker.Report(60, 4, 0, 0);
  tracker.Report(58, 4, 0, 0);
  tracker.Report(58, 4, 0, 0);  // no movement, no report
  tracker.Report(58, 4, 1, 0);
  tracker.Report(58, 4, 1, 0);  // a press while held changes nothing
  tracker.Report(59, 4, 0, 1);
  tracker.Report(59, 4, 2, 2);  // down and up in one report: both are seen
  EXPECT_EQ(mouse.pending(), 7u);
  const std::vector<std::tuple<int, int, int>> expected = {
      {11, 10, 0}, {11, 8, 0}, {11, 8, 1}, {11, 9, 1}, {11, 9, 0}, {11, 9, 2}, {11, 9, 0}};
  for (const auto& [row, col, buttons] : expected) {
    const MouseState s = mouse.Read();
    EXPECT_EQ(std::tuple(s.row(), s.col(), s.buttons), std::tuple(row, col, buttons));
  }
}

}  // namespace
}  // namespace talmero
