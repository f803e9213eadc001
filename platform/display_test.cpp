#include "platform/display.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/error.h"

#include "platform/testing/headless_display.h"
#include "platform/testing/power_loss_files.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::HeadlessDisplay;

TEST(DisplayModeTest, TableOfPcModes) {
  const struct {
    int number, width, height, colours;
  } modes[] = {{0, 80, 25, 0},     {1, 320, 200, 4},   {2, 640, 200, 2},   {3, 720, 348, 2},
               {4, 640, 400, 2},   {7, 320, 200, 16},  {8, 640, 200, 16},  {9, 640, 350, 16},
               {10, 640, 350, 2},  {11, 640, 480, 2},  {12, 640, 480, 16}, {13, 320, 200, 256}};
  for (const auto& m : modes) {
    const auto mode = FindDisplayMode(m.number);
    ASSERT_TRUE(mode.has_value()) << m.number;
    EXPECT_EQ(mode->width, m.width) << m.number;
    EXPECT_EQ(mode->height, m.height) << m.number;
    EXPECT_EQ(mode->colours, m.colours) << m.number;
  }
  for (int no_mode : {-1, 5, 6, 14, 19}) EXPECT_FALSE(FindDisplayMode(no_mode).has_value()) << no_mode;

  EXPECT_EQ(PaletteColour(0), 0xFF000000u);
  EXPECT_EQ(PaletteColour(9), 0xFF5555FFu);
  EXPECT_EQ(PaletteColour(14), 0xFFFFFF55u);
  EXPECT_EQ(ModeColour(16, 12), PaletteColour(12));
  EXPECT_EQ(ModeColour(2, 0), PaletteColour(0));
  EXPECT_EQ(ModeColour(2, 9), PaletteColour(15));
  EXPECT_EQ(ModeColour(4, 1), PaletteColour(11));
  EXPECT_EQ(ModeColour(4, 6), PaletteColour(13));
}

TEST(GraphicsDisplayTest, ModesItCanShowAndTheWayBackToText) {
  HeadlessDisplay display({7, 2});
  EXPECT_FALSE(display.SetMode(12));
  EXPECT_EQ(display.mode(), 0);
  ASSERT_TRUE(display.SetMode(7));
  Framebuffer& frame = display.frame();
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 200);
  EXPECT_EQ(frame.pixels.size(), 320u * 200u);
  EXPECT_EQ(frame.At(319, 199), PaletteColour(0));
  frame.pixels[0] = PaletteColour(4);

  // A mode it cannot show leaves the screen as it was; setting a mode again
  // clears it.
  EXPECT_FALSE(display.SetMode(13));
  EXPECT_EQ(display.mode(), 7);
  EXPECT_EQ(display.frame().pixels[0], PaletteColour(4));
  ASSERT_TRUE(display.SetMode(7));
  EXPECT_EQ(display.frame().pixels[0], PaletteColour(0));
  EXPECT_EQ(display.text_returns(), 0);

  display.Present();
  ASSERT_EQ(display.shown().size(), 1u);
  EXPECT_EQ(display.shown()[0].mode, 7);

  EXPECT_TRUE(display.SetMode(0));
  EXPECT_EQ(display.text_returns(), 1);
  EXPECT_TRUE(display.frame().pixels.empty());
  EXPECT_TRUE(display.SetMode(0));  // text after text is no return from graphics
  EXPECT_EQ(display.text_returns(), 1);
  display.Present();  // nothing to show in text mode
  EXPECT_EQ(display.shown().size(), 1u);
  EXPECT_EQ(display.requested(), (std::vector<int>{12, 7, 13, 7, 0, 0}));

  TextOnlyDisplay text_only;
  for (int mode : DisplayModeNumbers()) EXPECT_EQ(text_only.SetMode(mode), mode == 0) << mode;
}

TEST(GraphicsDisplayTest, EveryFrameShownIsSavedAsA640By480Png) {
  testing::TestMachine tm;  // for its temporary directory
  const std::string directory = tm.root() + "/charts";
  std::filesystem::create_directories(directory);
  std::ofstream(directory + "/chart-007.png") << "an older chart";
  std::ofstream(directory + "/chart-x.png") << "not a numbered chart";

  HeadlessDisplay display({2, 12});
  display.SaveChartsIn(tm.files(), directory);
  ASSERT_TRUE(display.SetMode(2));  // 640 x 200, two colours
  Framebuffer& frame = display.frame();
  for (int x = 0; x < 320; ++x) frame.pixels[static_cast<std::size_t>(199 * 640 + x)] = ModeColour(2, 15);
  display.Present();
  EXPECT_EQ(display.last_png(), directory + "/chart-008.png");
  // A name taken meanwhile, by a link someone put there, is passed over and
  // never written through.
  const std::string victim = tm.root() + "/victim";
  std::ofstream(victim) << "kept";
  std::filesystem::create_symlink(victim, directory + "/chart-009.png");
  display.SetMode(12);
  display.Present();
  EXPECT_EQ(display.last_png(), directory + "/chart-010.png");
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");

  cairo_surface_t* png = cairo_image_surface_create_from_png((directory + "/chart-008.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 640);
  EXPECT_EQ(cairo_image_surface_get_height(png), 480);
  const auto* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
  };
  // The bottom row of the 200-line mode fills the bottom rows of the picture.
  EXPECT_EQ(pixel(0, 479), 0xFFFFFFu);
  EXPECT_EQ(pixel(319, 478), 0xFFFFFFu);
  EXPECT_EQ(pixel(320, 479), 0x000000u);
  EXPECT_EQ(pixel(0, 476), 0x000000u);
  cairo_surface_destroy(png);

  // A directory that cannot be written is a failure that names the file.
  HeadlessDisplay broken({12});
  broken.SaveChartsIn(tm.files(), tm.root() + "/charts/chart-007.png/below");
  broken.SetMode(12);
  EXPECT_THROW(broken.Present(), PlatformError);
}

// The pictures go through the file system like every other file: a
// failure at any step leaves no part of a picture, a power loss at any step
// leaves the picture whole or not there, and a directory that is missing is
// made, the ones above it too.
TEST(GraphicsDisplayTest, APictureIsWholeOrNotThereWhateverFails) {
  using testing::Fault;
  auto pictures = [](const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
      names.push_back(entry.path().filename().string());
    return names;
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Fault fault : {Fault::kWrite, Fault::kList, Fault::kCreate, Fault::kSync, Fault::kSyncDirectory}) {
    SCOPED_TRACE(static_cast<int>(fault));
    testing::TestMachine tm;
    const std::string directory = tm.root() + "/new/charts";
    HeadlessDisplay display({12});
    display.SaveChartsIn(tm.files(), directory);
    display.SetMode(12);
    tm.files().FailNth(fault, 1);
    EXPECT_THROW(display.Present(), PlatformError);
    EXPECT_TRUE(tm.files().fault_fired());
    EXPECT_EQ(pictures(directory), std::vector<std::string>{});
    // The next one is written, and only it is there.
    display.Present();
    const std::string name = display.last_png().substr(directory.size() + 1);
    EXPECT_EQ(pictures(directory), std::vector<std::string>{name});
    EXPECT_EQ(read(display.last_png()), EncodePng(display.frame(), 640, 480));
  }

  const std::string picture = [&] {
    HeadlessDisplay display({12});
    display.SetMode(12);
    return EncodePng(display.frame(), 640, 480);
  }();
  for (int cut = 1;; ++cut) {
    SCOPED_TRACE(cut);
    testing::TestMachine tm;
    testing::PowerLossFileSystem files(tm.files());
    const std::string directory = tm.root() + "/charts";
    std::filesystem::create_directories(directory);
    files.SyncDirectory(directory);
    HeadlessDisplay display({12});
    display.SaveChartsIn(files, directory);
    display.SetMode(12);
    files.CutPowerAt(cut);
    bool lost = false;
    try {
      display.Present();
    } catch (const testing::PowerLost&) {
      lost = true;
    }
    files.LoseUnsynced();
    const std::vector<std::string> names = pictures(directory);
    if (!lost) {
      // Written whole, and on the disk when Present returned.
      ASSERT_EQ(names, std::vector<std::string>{"chart-001.png"});
      EXPECT_EQ(read(directory + "/chart-001.png"), picture);
      break;
    }
    for (const std::string& name : names) EXPECT_EQ(read(directory + "/" + name), picture) << name;
  }
}

}  // namespace
}  // namespace talmero
