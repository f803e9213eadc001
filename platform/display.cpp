#include "platform/display.h"

#include <array>

namespace talmero {

std::optional<DisplayMode> FindDisplayMode(int number) {
  static constexpr std::array<DisplayMode, 12> kModes = {{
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
  for (const DisplayMode& mode : kModes)
    if (mode.number == number) return mode;
  return std::nullopt;
}

std::uint32_t PaletteColour(int colour) {
  static constexpr std::array<std::uint32_t, 16> kPalette = {
      0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
      0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
  };
  return kPalette[static_cast<std::size_t>(colour & 15)];
}

}  // namespace talmero
