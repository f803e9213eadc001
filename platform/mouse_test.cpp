#include "platform/mouse.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace talmero
