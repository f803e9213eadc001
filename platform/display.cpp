#include "platform/display.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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
  if (name.size() < 11 || name.compare(0, 6, "chart-") != 0 || name.compare(name.size() - 4, 4, ".png") != 0) return 0;
  int number = 0;
  for (std::size_t i = 6; i + 4 < name.size(); ++i) {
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

std::uint32_t PaletteColour(int colour) {
  static constexpr std::array<std::uint32_t, 16> kPalette = {
      0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
      0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
  };
  return kPalette[static_cast<std::size_t>(colour & 15)];
}

std::uint32_t ModeColour(int colours, int colour) {
  if (colours == 2) return colour == 0 ? PaletteColour(0) : PaletteColour(15);
  if (colours == 4) {
    static constexpr std::array<int, 4> kFour = {0, 11, 13, 15};
    return PaletteColour(kFour[static_cast<std::size_t>(colour & 3)]);
  }
  return PaletteColour(colour);
}

bool GraphicsDisplay::SetMode(int number) {
  const std::optional<DisplayMode> mode = FindDisplayMode(number);
  if (!mode) return false;
  if (number == 0) {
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

void GraphicsDisplay::Present() {
  if (frame_.mode == 0) return;
  if (!chart_dir_.empty()) {
    if (next_png_ == 0) {
      // Number on from the charts already in the directory.
      std::error_code error;
      std::filesystem::create_directories(chart_dir_, error);
      int highest = 0;
      for (const auto& entry : std::filesystem::directory_iterator(chart_dir_, error))
        highest = std::max(highest, ChartFileNumber(entry.path().filename().string()));
      next_png_ = highest + 1;
    }
    // A number taken meanwhile (another program saving its charts there, a
    // planted link) is passed over.
    do {
      char name[32];
      std::snprintf(name, sizeof name, "chart-%03d.png", next_png_++);
      last_png_ = (std::filesystem::path(chart_dir_) / name).string();
    } while (!WriteFramePng(frame_, last_png_, 640, 480, privacy_));
  }
  Show(frame_);
}

namespace {
cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool WriteFramePng(const Framebuffer& frame, const std::string& path, int width, int height,
                   const PicturePrivacy& privacy) {
  // Private until it has the set's privacy; without one the umask applies.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privacy.known ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw PlatformError("write the chart picture", path, std::strerror(errno));
  }
  if (privacy.known) {
    unsigned mode = privacy.mode & 0666;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_gid != privacy.group && ::fchown(fd, static_cast<uid_t>(-1), privacy.group) != 0)
      mode &= ~0070u;  // not the set's group: the group gets nothing
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw PlatformError("write the chart picture", path, std::strerror(error));
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const int source_y = frame.height > 0 ? y * frame.height / height : 0;
    for (int x = 0; x < width; ++x) {
      const int source_x = frame.width > 0 ? x * frame.width / width : 0;
      row[x] = frame.pixels.empty() ? 0xFF000000u : frame.At(source_x, source_y);
    }
  }
  cairo_surface_mark_dirty(surface);
  errno = 0;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToDescriptor, &fd);
  const int write_error = errno;  // the reason of a failed write, if that was the failure
  cairo_surface_destroy(surface);
  if (::close(fd) != 0 && status == CAIRO_STATUS_SUCCESS)
    throw PlatformError("write the chart picture", path, std::strerror(errno));
  if (status != CAIRO_STATUS_SUCCESS) {
    ::unlink(path.c_str());  // ours, made above: no cut-off picture is left
    throw PlatformError("write the chart picture", path,
                        write_error != 0 ? std::strerror(write_error) : cairo_status_to_string(status));
  }
  return true;
}

}  // namespace talmero
