// The graphics display: PC display modes by number, each a framebuffer of
// its resolution with colours from the 16-colour PC palette. Mode 0 is the
// text screen, which every display can show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

struct DisplayMode {
  int number;
  int width;
  int height;
  int colours;  // 2, 4, 16 or 256; 0 for text
};

// The PC display modes; nullopt for a number that is no mode.
std::optional<DisplayMode> FindDisplayMode(int number);
// Every mode number of the table, 0 first.
std::vector<int> DisplayModeNumbers();

// RGB of PC colour 0 to 15 (taken modulo 16), as 0xFFRRGGBB.
std::uint32_t PaletteColour(int colour);
// What PC colour number colour looks like in a mode with that many colours:
// the palette itself in the 16- and 256-colour modes; black for 0 and white
// for every other number in the 2-colour modes; black, light cyan, light
// magenta and white (numbers modulo 4) in the 4-colour mode.
std::uint32_t ModeColour(int colours, int colour);

// A text drawn on a frame, as a display that shows texts as characters needs
// it: where it was placed (the top left of its first character cell; an
// upright text reads upwards from there), its bytes in the PC character set,
// its PC colour number and the size of its line in pixels before turning
// (width: the advance of the whole text; height: the character cell's).
struct FrameText {
  double x = 0, y = 0;
  bool up = false;
  std::string text;
  int colour = 0;
  double width = 0, height = 0;
};

// The screen of a graphics mode: pixels 0xFFRRGGBB row by row from the top
// left (the layout of a cairo ARGB32 image), and the texts drawn on it, in
// order (cleared with the screen).
struct Framebuffer {
  int mode = 0;
  int width = 0;
  int height = 0;
  int colours = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<FrameText> texts;

  std::uint32_t Colour(int colour) const { return ModeColour(colours, colour); }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                       static_cast<std::size_t>(x)]; }
};

class Display {
 public:
  virtual ~Display() = default;
  // Switches to the mode: a graphics mode starts with a black screen (also
  // when it was already in force). Returns false, and
  // stays as it was, when this display cannot show the mode or the number is
  // no mode. Mode 0 always succeeds and gives the text screen back as the
  // console holds it.
  virtual bool SetMode(int mode) = 0;
  virtual int mode() const = 0;
  // The framebuffer of the graphics mode in force (empty in mode 0).
  virtual Framebuffer& frame() = 0;
  // Shows the framebuffer as it now is. Nothing happens in mode 0.
  virtual void Present() = 0;
  // The permission bits and group that pictures of the charts take (those
  // of the set they show), instead of the user's umask. A display that
  // writes no pictures ignores it.
  virtual void SetPicturePrivacy(unsigned mode, unsigned group) {
    (void)mode;
    (void)group;
  }
};

// How a picture file is made: as any new file of the user (the umask), or
// with these permission bits (no execute bits) and this group, where the
// user may give it that group (without it, no rights for the group).
struct PicturePrivacy {
  bool known = false;
  unsigned mode = 0;
  unsigned group = 0;
};

// The frame as the bytes of a PNG file of width x height pixels: the frame
// scaled to that size by the nearest pixel (at its own size, its pixels as
// they are), without an alpha channel. An empty frame is black.
std::string EncodePng(const Framebuffer& frame, int width, int height);

// The PNG files of the charts shown, in a directory of a file system:
// chart-001.png, chart-002.png, ..., numbered on from the highest number
// already there, each a 640 x 480 picture.
class ChartFiles {
 public:
  ChartFiles(FileSystem& files, std::string directory) : files_(files), directory_(std::move(directory)) {}
  void SetPrivacy(const PicturePrivacy& privacy) { privacy_ = privacy; }
  const std::string& directory() const { return directory_; }
  // Writes the frame as the next file and returns its path. The directory
  // is made (with the directories above it) when it is missing. A name
  // taken meanwhile, by a file or a link of anyone's, is passed over: a
  // file is made only new, never through a link, and takes the privacy
  // where it is known (else the umask applies). The picture is on the disk
  // when Save returns. A failure throws PlatformError and leaves no part of
  // a picture behind.
  std::string Save(const Framebuffer& frame);

 private:
  FileSystem& files_;
  std::string directory_;
  PicturePrivacy privacy_;
  int next_ = 0;  // 0: not yet looked at the directory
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

// A display with graphics modes. It keeps the mode and the framebuffer; a
// subclass says which modes it can show and how a frame reaches the user.
// Asked to, it also saves every frame presented as a PNG file (ChartFiles).
class GraphicsDisplay : public Display {
 public:
  bool SetMode(int mode) override;
  int mode() const override { return frame_.mode; }
  Framebuffer& frame() override { return frame_; }
  void Present() override;
  // Every frame presented from now on is also saved in directory (through
  // files, which must outlive the display); an empty directory saves none.
  void SaveChartsIn(FileSystem& files, const std::string& directory);
  // Where the PNG files go; empty for none.
  std::string chart_directory() const { return charts_ ? charts_->directory() : std::string(); }
  void SetPicturePrivacy(unsigned mode, unsigned group) override;
  // The last PNG file written, empty when none.
  const std::string& last_png() const { return last_png_; }

 protected:
  virtual bool CanShow(const DisplayMode& mode) const = 0;
  // Called when a graphics mode starts after the text screen, and when the
  // text screen comes back after a graphics mode.
  virtual void EnterGraphics() {}
  virtual void LeaveGraphics() {}
  virtual void Show(const Framebuffer& frame) = 0;

 private:
  std::unique_ptr<ChartFiles> charts_;
  std::string last_png_;
  PicturePrivacy privacy_;
  Framebuffer frame_;
};

}  // namespace talmero
