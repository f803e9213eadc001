// The drawing module as the charts program loads it: the real module,
// built beside the programs, draws and encodes exactly as the code the
// other tests link; a module that is missing, damaged, of another build or
// that others could have changed is refused with its reason, never run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drawing_module.h"

namespace talmero {
namespace {

const std::string kModule = std::string(TALMERO_BIN_DIR) + "/" + kDrawingModuleName;

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/drawing-module-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string Copy(const std::string& from, const std::string& name) const {
    const std::string to = path_ + "/" + name;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ::chmod(to.c_str(), 0644);
    return to;
  }

 private:
  std::string path_;
};

int Append(void* closure, const char* bytes, std::size_t length) {
  static_cast<std::string*>(closure)->append(bytes, length);
  return 0;
}

// A picture drawn on 64 x 48 pixels with every kind of operation the
// charts use: boxes, a patterned slice, a clipped region, lines, a ring
// and texts both ways.
std::vector<std::uint32_t> Drawn(const TalmeroDrawing& draw) {
  std::vector<std::uint32_t> pixels(64 * 48, 0xFF000000u);
  TalmeroCanvas* c = draw.canvas_open(pixels.data(), 64, 48);
  draw.set_source_rgb(c, 1, 1, 0.333);
  draw.rectangle(c, 2, 3, 20, 10);
  draw.fill(c);
  draw.save(c);
  draw.new_path(c);
  draw.move_to(c, 40, 24);
  draw.arc(c, 40, 24, 15, -1.5, 0.7);
  draw.close_path(c);
  draw.clip(c);
  draw.set_source_rgb(c, 0.666, 0, 0.666);
  for (int x = 20; x < 60; x += 3) draw.rectangle(c, x, 5, 1, 40);
  draw.fill(c);
  draw.restore(c);
  draw.set_line_width(c, 2);
  draw.new_path(c);
  draw.move_to(c, 0, 47);
  draw.line_to(c, 63, 30);
  draw.stroke(c);
  draw.save(c);
  draw.transform(c, 0, -1, 1, 0, 5, 45);
  draw.rectangle(c, 0, 0, 6, 2);
  draw.fill(c);
  draw.restore(c);
  draw.show_text(c, 12, 3, 14, 0, "Total = \xC2\xA3");
  draw.show_text(c, 9, 50, 47, 1, "Up");
  draw.canvas_close(c);
  return pixels;
}

TEST(DrawingModuleTest, TheLoadedModuleDrawsAsTheLinkedCode) {
  const LoadedDrawingModule loaded = LoadDrawingModule(kModule, TALMERO_DRAWING_BUILD);
  ASSERT_NE(loaded.drawing, nullptr) << loaded.problem;
  EXPECT_EQ(loaded.problem, "");
  const TalmeroDrawing& module = *loaded.drawing;
  const TalmeroDrawing& linked = *talmero_drawing_module();
  ASSERT_NE(&module, &linked);  // the module's own table, not the one linked into this test
  EXPECT_EQ(module.abi, TALMERO_DRAWING_ABI);
  EXPECT_EQ(std::string(module.version), TALMERO_DRAWING_BUILD);

  const std::vector<std::uint32_t> picture = Drawn(module);
  EXPECT_EQ(picture, Drawn(linked));
  EXPECT_NE(picture, std::vector<std::uint32_t>(64 * 48, 0xFF000000u));

  TalmeroTextMeasure a{}, b{};
  module.measure_text(17, "Income", &a);
  linked.measure_text(17, "Income", &b);
  EXPECT_GT(a.x_advance, 0);
  EXPECT_EQ(a.x_advance, b.x_advance);
  EXPECT_EQ(a.ascent, b.ascent);
  EXPECT_EQ(a.width, b.width);

  std::string png_module, png_linked;
  EXPECT_EQ(module.encode_png(picture.data(), 64, 48, Append, &png_module), nullptr);
  EXPECT_EQ(linked.encode_png(picture.data(), 64, 48, Append, &png_linked), nullptr);
  EXPECT_EQ(png_module.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png_module, png_linked);

  // Terminal pictures: symbol art cell for cell, and sixel bytes.
  for (int kind : {TALMERO_PICTURE_SYMBOLS, TALMERO_PICTURE_SIXEL}) {
    TalmeroPicture* p = module.picture_open(kind);
    TalmeroPicture* q = linked.picture_open(kind);
    ASSERT_EQ(module.picture_draw(p, picture.data(), 64, 48, 16, 6, 10, 20), 0);
    ASSERT_EQ(linked.picture_draw(q, picture.data(), 64, 48, 16, 6, 10, 20), 0);
    if (kind == TALMERO_PICTURE_SYMBOLS) {
      std::vector<TalmeroSymbolCell> x(16 * 6), y(16 * 6);
      module.picture_cells(p, x.data());
      linked.picture_cells(q, y.data());
      for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_TRUE(x[i].ch == y[i].ch && x[i].fore == y[i].fore && x[i].back == y[i].back) << i;
    } else {
      std::string s, t;
      EXPECT_EQ(module.picture_print(p, Append, &s), 0);
      EXPECT_EQ(linked.picture_print(q, Append, &t), 0);
      EXPECT_EQ(s.substr(0, 2), "\x1bP");
      EXPECT_EQ(s, t);
    }
    module.picture_close(p);
    linked.picture_close(q);
  }

  // The maths the charts are laid out with: the C library's, bit for bit,
  // from the module as from the code linked in.
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (int i = -3600; i <= 3600; ++i) {
    const double angle = i * 0.1 * 3.141592653589793 / 180;
    EXPECT_TRUE(same(module.sin(angle), std::sin(angle))) << angle;
    EXPECT_TRUE(same(module.cos(angle), std::cos(angle))) << angle;
    const double value = std::ldexp(1.0 + (i + 3600) / 7201.0, i / 40);
    EXPECT_TRUE(same(module.log10(value), std::log10(value))) << value;
    EXPECT_TRUE(same(module.pow(10.0, i / 20), std::pow(10.0, i / 20))) << i;
    EXPECT_TRUE(same(module.pow((i + 3600) / 7200.0, 2.4), std::pow((i + 3600) / 7200.0, 2.4))) << i;
  }
}

TEST(DrawingModuleTest, AModuleThatIsNotThisBuildsOwnIsRefused) {
  TempDir dir;
  const std::string garbage = dir.path() + "/garbage.so";
  std::ofstream(garbage) << "not a shared object at all";
  ::chmod(garbage.c_str(), 0644);
  const std::string open = dir.Copy(kModule, "open-to-others.so");
  ::chmod(open.c_str(), 0666);
  const std::string foreign = dir.Copy(kModule, "someone-elses.so");
  ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345) == 0 || ::geteuid() != 0, true);
  TempDir shared;
  const std::string in_shared = shared.Copy(kModule, "in-a-shared-directory.so");
  ::chmod(shared.path().c_str(), 0777);
  const std::string other = std::string(TALMERO_TEST_MODULE_DIR) + "/";
  const struct {
    std::string path;
    std::string why;  // part of the reason given
  } cases[] = {
      {"talmero-drawing.so", "it is not named by an absolute path"},
      {dir.path() + "/absent.so", "No such file or directory"},
      {garbage, garbage},  // the loader's own reason names the file
      {other + "talmero-drawing-other-version.so",
       "it is of another build (interface " + std::to_string(TALMERO_DRAWING_ABI) +
           ", version 0.0.0-another-build; this program needs interface " + std::to_string(TALMERO_DRAWING_ABI) +
           ", version " + std::string(TALMERO_DRAWING_BUILD) + ")"},
      {other + "talmero-drawing-other-interface.so",
       "it is of another build (interface " + std::to_string(TALMERO_DRAWING_ABI + 1) + ", version"},
      {other + "talmero-drawing-no-table.so", "it is no drawing module of these programs"},
      {open, "others than its owner and root can change it (mode 0666)"},
      {in_shared, "the directory it is in, " + shared.path() + ", can be changed by others"},
  };
  for (const auto& c : cases) {
    const LoadedDrawingModule loaded = LoadDrawingModule(c.path, TALMERO_DRAWING_BUILD);
    EXPECT_EQ(loaded.drawing, nullptr) << c.path;
    EXPECT_NE(loaded.problem.find("cannot use the drawing module " + c.path + ": "), std::string::npos)
        << loaded.problem;
    EXPECT_NE(loaded.problem.find(c.why), std::string::npos) << loaded.problem;
  }
  if (::geteuid() == 0) {
    const LoadedDrawingModule loaded = LoadDrawingModule(foreign, TALMERO_DRAWING_BUILD);
    EXPECT_EQ(loaded.drawing, nullptr);
    EXPECT_NE(loaded.problem.find("it belongs to another user"), std::string::npos) << loaded.problem;
  }
  // A good copy in a private directory is taken.
  const std::string good = dir.Copy(kModule, "good.so");
  EXPECT_NE(LoadDrawingModule(good, TALMERO_DRAWING_BUILD).drawing, nullptr);
  // The version the program asks for must be the module's.
  const LoadedDrawingModule newer = LoadDrawingModule(good, "99.0.0");
  EXPECT_EQ(newer.drawing, nullptr);
  EXPECT_NE(newer.problem.find("it is of another build"), std::string::npos) << newer.problem;
}

}  // namespace
}  // namespace talmero
