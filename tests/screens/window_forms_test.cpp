// The screens as a window of 80 x 24 shows them and as a terminal without
// colour shows them, each made from a screen's dump in this folder and
// compared whole with its own dump (24-rows/, no-colour/). And the rule
// that lets every screen be worked in 24 rows: each screen here has a row
// that holds nothing, away from the cursor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/screen_dump.h"
#include "platform/window_layout.h"

namespace talmero {
namespace {

std::filesystem::path Screens() { return std::filesystem::path(TALMERO_SOURCE_DIR) / "tests" / "screens"; }

ScreenImage Screen(const std::string& name) {
  std::ifstream in(Screens() / (name + ".dump"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  const auto image = testing::ParseScreenDump(text, &problem);
  if (!image) ADD_FAILURE() << name << ": " << problem;
  return image.value_or(ScreenImage{});
}

TEST(WindowFormsTest, ScreensInAWindowOf24Rows) {
  // A menu, a form that fills the screen (its last row holds text), a field with a message in
  // the frame's last row, a dialogue in a small window, and a menu whose only empty row is
  // its first.
  for (const char* name : {"talmero-menu-bar-on-4", "amend-screen", "amend-invalid-date", "yearstart-date",
                           "rollover-introduction", "plotter-menu", "recount-start-balances"})
    EXPECT_TRUE(testing::MatchesDumpText(testing::WindowDump(Screen(name)),
                                         std::string("tests/screens/24-rows/") + name + ".dump"))
        << name;
}

TEST(WindowFormsTest, ScreensWithoutColour) {
  for (const char* name : {"talmero-menu-bar-on-4", "recount-menu-bar-on-2", "amend-account", "amend-invalid-amount",
                           "yearstart-invalid-date", "rollover-password", "plotter-menu"})
    EXPECT_TRUE(testing::MatchesDumpText(testing::NoColourDump(Screen(name)),
                                         std::string("tests/screens/no-colour/") + name + ".dump"))
        << name;
}

TEST(WindowFormsTest, EveryScreenLeavesOutARowThatHoldsNothing) {
  int screens = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Screens())) {
    if (entry.path().extension() != ".dump") continue;
    ++screens;
    const ScreenImage image = Screen(entry.path().stem().string());
    const int row = RowToLeaveOut(image);
    EXPECT_TRUE(RowHoldsNothing(image, row)) << entry.path().filename() << " row " << row;
    if (image.cursor.visible) {
      EXPECT_NE(row, image.cursor.row) << entry.path().filename();
    }
  }
  EXPECT_GT(screens, 0);
}

}  // namespace
}  // namespace talmero
