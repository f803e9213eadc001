// The graphics display: PC display modes by number, each a framebuffer of
// its resolution with colours from the 16-colour PC palette. Mode 0 is the
// text screen, which every display can show.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace talmero {

struct DisplayMode {
  int number;
  int width;
  int height;
  int colours;  // 2, 4, 16 or 256; 0 for text
};

// The PC display modes; nullopt for a number that is no mode.
std::optional<DisplayMode> FindDisplayMode(int number);

// RGB of PC colour 0 to 15.
std::uint32_t PaletteColour(int colour);

// Pixels of a graphics mode, 0xAARRGGBB, row by row from the top left.
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class Display {
 public:
  virtual ~Display() = default;
  // Switches to the mode. Returns false, and stays as it was, when this
  // display cannot show it (or the number is no mode). Mode 0 always succeeds
  // and gives the text screen back as the console holds it.
  virtual bool SetMode(int mode) = 0;
  virtual int mode() const = 0;
  // The framebuffer of the graphics mode in force (empty in mode 0).
  virtual Framebuffer& frame() = 0;
  // Shows the framebuffer as it now is.
  virtual void Present() = 0;
};

// A display that has no graphics: only mode 0 succeeds.
class TextOnlyDisplay : public Display {
 public:
  bool SetMode(int mode) override { return mode == 0; }
  int mode() const override { return 0; }
  Framebuffer& frame() override { return frame_; }
  void Present() override {}

 private:
  Framebuffer frame_;
};

}  // namespace talmero
