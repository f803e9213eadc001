/*
 * Holds the table of screen modes and their colours, switches a display between text and graphics,
 * and saves its frames as numbered PNG files. SetMode sizes the frame and fills it with the
 * background; Present then saves it, if a chart directory is set, and shows it. Saving goes
 * through EncodePng, which scales the frame where needed and leaves the encoding to the drawing
 * module. Failures there and in the file system come out as PlatformError.
 */
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/drawing_module.h"
#include "platform/drawing_sink.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr std::array<DisplayMode, 12> kModes = {{
    {0, 80, 25, 0},
    {1, 320, 200, 4},
    {2, 640, 200, 2},
    {3, 720, 348, 2},
    {4, 640, 400, 2},
    {7, 320, 200, 16},
    {8, 640, 200, 16},
    {9, 640, 350, 16},
    {10, 640, 350, 2},
    {11, 640, 480, 2},
    {12, 640, 480, 16},
    {13, 320, 200, 256},
}};

// The number of a file named chart-NNN.png, or 0.
int ChartFileNumber(const std::string& name) {
  // Eleven characters are the prefix, the ending and at least one digit. Thus chart-007.png gives
  // 7 and chart-1000.png gives 1000, while chart-12a.png gives 0.
  if (name.size() < 11 || name.compare(0, 6, "chart-") != 0 || name.compare(name.size() - 4, 4, ".png") != 0) return 0;
  int number = 0;
  for (std::size_t i = 6; i + 4 < name.size(); ++i) {
    // Checking the size before each multiplication keeps the result at or below 1000000009, which
    // fits a 32-bit int.
    if (name[i] < '0' || name[i] > '9' || number > 100000000) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace

std::optional<DisplayMode> FindDisplayMode(int number) {
  for (const DisplayMode& mode : kModes)
    if (mode.number == number) return mode;
  return std::nullopt;
}

std::vector<int> DisplayModeNumbers() {
  std::vector<int> numbers;
  for (const DisplayMode& mode : kModes) numbers.push_back(mode.number);
  return numbers;
}

// Colours are 0xFF followed by red, green and blue. Numbers wrap at 16, so 17 gives the blue of 1.
std::uint32_t PaletteColour(int colour) {
  static constexpr std::array<std::uint32_t, 16> kPalette = {
      0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
      0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
  };
  return kPalette[static_cast<std::size_t>(colour & 15)];
}

// With two colours, everything but 0 is white. With four, the number wraps at 4 and picks from a
// fixed set: 5 becomes 1, which is palette colour 11.
std::uint32_t ModeColour(int colours, int colour) {
  if (colours == 2) return colour == 0 ? PaletteColour(0) : PaletteColour(15);
  if (colours == 4) {
    static constexpr std::array<int, 4> kFour = {0, 11, 13, 15};
    return PaletteColour(kFour[static_cast<std::size_t>(colour & 3)]);
  }
  return PaletteColour(colour);
}

// Returns false for a mode that is unknown or that CanShow refuses, and the frame then stays as it
// was. EnterGraphics and LeaveGraphics run only when crossing between text and graphics, not from
// one graphics mode to another.
bool GraphicsDisplay::SetMode(int number) {
  const std::optional<DisplayMode> mode = FindDisplayMode(number);
  if (!mode) return false;
  if (number == 0) {
    // Must be read before the frame is replaced on the next line.
    const bool was_graphics = frame_.mode != 0;
    frame_ = Framebuffer{};
    if (was_graphics) LeaveGraphics();
    return true;
  }
  if (!CanShow(*mode)) return false;
  const bool was_text = frame_.mode == 0;
  frame_.mode = number;
  frame_.width = mode->width;
  frame_.height = mode->height;
  frame_.colours = mode->colours;
  frame_.pixels.assign(static_cast<std::size_t>(mode->width) * static_cast<std::size_t>(mode->height),
                       ModeColour(mode->colours, 0));
  frame_.texts.clear();
  if (was_text) EnterGraphics();
  return true;
}

void GraphicsDisplay::SaveChartsIn(FileSystem& files, const std::string& directory) {
  charts_ = directory.empty() ? nullptr : std::make_unique<ChartFiles>(files, directory);
  // Privacy set earlier is kept in privacy_ and handed on here, so SaveChartsIn and
  // SetPicturePrivacy may be called in either order.
  if (charts_ && privacy_.known) charts_->SetPrivacy(privacy_);
}

void GraphicsDisplay::SetPicturePrivacy(unsigned mode, unsigned group) {
  privacy_ = {true, mode, group};
  if (charts_) charts_->SetPrivacy(privacy_);
}

void GraphicsDisplay::Present() {
  if (frame_.mode == 0) return;
  // Saving comes first, so last_png_ already names this frame's file when Show runs.
  if (charts_) last_png_ = charts_->Save(frame_);
  Show(frame_);
}

namespace {

// Makes each directory of path that is missing, from the top down.
void MakeDirectories(FileSystem& files, const std::string& path) {
  if (path.empty() || files.IsDirectory(path)) return;
  // The search starts before the last character, so that a trailing slash is not taken for the
  // separator: "a/b/" splits off "a". A slash at position 0 is the root and ends the recursion.
  const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) MakeDirectories(files, path.substr(0, slash));
  try {
    files.MakeDirectory(path);
  } catch (const PlatformError& error) {
    if (error.code() != EEXIST) throw;  // made meanwhile: the write below tells if it is no directory
  }
}

}  // namespace

std::string EncodePng(const Framebuffer& frame, int width, int height) {
  const TalmeroDrawing* draw = DrawingModule();
  if (draw == nullptr) throw PlatformError("make the chart picture", "", DrawingModuleProblem());
  if (width <= 0 || height <= 0) throw PlatformError("make the chart picture", "", "it has no pixels");
  const bool as_it_is = width == frame.width && height == frame.height && !frame.pixels.empty();
  // The frame's pixels are an RGB24 image as they stand (their top byte is
  // not read); a scaled one is made pixel by pixel.
  std::vector<std::uint32_t> scaled;
  if (!as_it_is) {
    scaled.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = scaled.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      // Takes the nearest source pixel, rounding down, so the index stays inside the frame: from
      // 200 rows to 480, row 479 reads row 199.
      const int source_y = frame.height > 0 ? y * frame.height / height : 0;
      for (int x = 0; x < width; ++x) {
        const int source_x = frame.width > 0 ? x * frame.width / width : 0;
        row[x] = frame.pixels.empty() ? 0xFF000000u : frame.At(source_x, source_y);
      }
    }
  }
  std::string png;
  // A null result means success; otherwise it is the text of the problem.
  if (const char* problem = draw->encode_png(as_it_is ? frame.pixels.data() : scaled.data(), width, height, AppendToString,
                                             &png))
    throw PlatformError("make the chart picture", "", problem);
  return png;
}

std::string ChartFiles::Save(const Framebuffer& frame) {
  // Encoding comes before any file is created, so a failure here leaves nothing behind.
  const std::string png = EncodePng(frame, 640, 480);
  const std::string prefix = directory_.back() == '/' ? directory_ : directory_ + "/";
  // The directory is listed once, before the first save; after that next_ just counts up. Gaps are
  // not filled: with charts 1 and 7 present, the next is 8.
  if (next_ == 0) {
    // Number on from the charts already in the directory.
    MakeDirectories(files_, directory_);
    int highest = 0;
    for (const std::string& name : files_.ListFiles(directory_)) highest = std::max(highest, ChartFileNumber(name));
    next_ = highest + 1;
  }
  // The mask drops the execute bits, so 0755 becomes 0644.
  const FileFacts identity{FileFacts::Kind::kRegular, privacy_.mode & 0666u, files_.UserId(), privacy_.group};
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "chart-%03d.png", next_++);
    const std::string path = prefix + name;
    // A number taken meanwhile (another program saving its charts there, a
    // planted link) is passed over.
    std::unique_ptr<File> file = files_.CreateNew(path, privacy_.known ? &identity : nullptr);
    if (file == nullptr) continue;
    try {
      file->WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
      // The contents are synced before the directory entry, so that a name made durable has its
      // data behind it. A failure in any of these steps removes the file.
      file->Sync();
      file->Close();
      files_.SyncDirectory(directory_);
    } catch (const PlatformError&) {
      file.reset();
      // A failed removal is swallowed, so the caller gets the error that stopped the save.
      try {
        files_.Remove(path);  // ours, made above: no cut-off picture is left
      } catch (const PlatformError&) {
      }
      throw;
    }
    return path;
  }
}

}  // namespace talmero
