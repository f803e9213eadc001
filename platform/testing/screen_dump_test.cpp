/*
 * Checks that a screen survives being dumped and parsed, that malformed dumps are refused with the
 * right message, and that differences and missing files are reported as a maintainer will read
 * them. Most tests start from EveryCell, an image with varied bytes and colours, so that a mistake
 * in one column or block shows. The last test also touches the environment and the build tree, and
 * puts the environment back before its first check.
 */
#include "platform/testing/screen_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talmero::testing {
namespace {

// Every byte and every colour pair once, the cursor somewhere odd.
ScreenImage EveryCell() {
  ScreenImage image;
  // Bytes run from 1 to 255 and leave out 0, which would read back as a blank and break the
  // comparison of cells. The colours go through all 128 pairs before repeating: cell 17 has
  // foreground 1 and background 1, cell 127 has 15 and 7.
  for (int i = 0; i < ScreenImage::kRows * ScreenImage::kCols; ++i)
    image.cells[i] = Cell{static_cast<std::uint8_t>(i % 255 + 1), static_cast<std::uint8_t>(i % 16),
                          static_cast<std::uint8_t>(i / 16 % 8)};
  image.cursor = CursorState{25, 80, false, 0, 7};
  return image;
}

TEST(ScreenDumpTest, ReadsBackWhatItWrites) {
  const ScreenImage image = EveryCell();
  const std::string dump = ScreenDump(image);
  const auto back = ParseScreenDump(dump);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->cells, image.cells);
  EXPECT_EQ(back->cursor, image.cursor);
  EXPECT_EQ(ScreenDifference(image, *back), "");
  // The first 51 characters are the three opening lines (21, 24 and 5 with their newlines) and the
  // bar of the first row.
  EXPECT_EQ(dump.substr(0, 51), "talmero screen 80x25\ncursor 25 80 hidden 0-7\ntext\n|");
}

TEST(ScreenDumpTest, RefusesWhatIsNotADump) {
  const std::string dump = ScreenDump(EveryCell());
  // Each case breaks one thing and leaves the earlier checks satisfied, so the message shows which
  // check refused it. The short row loses one character and keeps its bars; the last case changes
  // the background digit of row 25, column 80 to 8, a valid digit but beyond 7.
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "a dump has 80 lines, this one 0"},
      {"another header", "x" + dump.substr(1), "line 1 is not"},
      {"a short text row", [&] { std::string d = dump; d.erase(d.find('|') + 1, 3); /* the first character: 3 bytes */ return d; }(),
       "row 1 of the text is not 80 characters"},
      {"a colour out of range", [&] { std::string d = dump; d[d.rfind('|') - 1] = '8'; return d; }(),
       "row 25 of the colours has a digit out of range"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(ParseScreenDump(c.text, &problem).has_value()) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
}

TEST(ScreenDumpTest, ShowsTheRowsThatDiffer) {
  ScreenImage expected;
  ScreenImage actual;
  actual.at(3, 5).ch = 'X';
  actual.at(7, 2).fore = 14;
  actual.cursor.visible = false;
  const std::string blank(80, ' ');
  // The expected text fixes the caret columns: twelve characters of label and bar, then column 5
  // puts the caret after 16 blanks and column 2 after 13.
  EXPECT_EQ(ScreenDifference(expected, actual),
            "row 3 text:\n  expected |" + blank + "|\n  actual   |    X" + blank.substr(5) +
                "|\n                ^\n"
                "row 7 foreground:\n  expected |" + std::string(80, '7') + "|\n  actual   |7e" + std::string(78, '7') +
                "|\n             ^\n"
                "cursor:\n  expected cursor 1 1 visible 6-7\n  actual   cursor 1 1 hidden 6-7\n");
}

TEST(ScreenDumpTest, AMissingDumpFailsAndLeavesTheActualScreen) {
  // Compared, even while scripts/update-screens runs the tests.
  const char* update = std::getenv("TALMERO_UPDATE_SCREENS");
  // Copied before unsetenv, since the pointer from getenv may no longer be valid afterwards.
  const std::string saved = update != nullptr ? update : "";
  unsetenv("TALMERO_UPDATE_SCREENS");
  const auto result = MatchesScreen(EveryCell(), "tests/screens/no-such-screen.dump");
  if (update != nullptr) setenv("TALMERO_UPDATE_SCREENS", saved.c_str(), 1);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("no screen dump tests/screens/no-such-screen.dump"), std::string::npos);
  const std::string lead = "the actual screen is in ";
  const std::size_t at = message.find(lead);
  ASSERT_NE(at, std::string::npos) << message;
  // The path runs from the end of the lead to the end of that line; the hint about the script
  // follows on the next.
  const std::string actual = message.substr(at + lead.size(), message.find('\n', at) - at - lead.size());
  EXPECT_EQ(std::filesystem::path(actual).filename(), "no-such-screen.dump");
  EXPECT_EQ(ParseScreenDump([&] {
              std::ifstream in(actual);
              return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }())->cells,
            EveryCell().cells);
}

}  // namespace
}  // namespace talmero::testing
