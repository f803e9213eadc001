/*
 * Gathers the arguments into a SettingsContent, has EncodeSettings lay out the bytes and returns
 * them copied into a vector.
 */
#include "testing/settings_file.h"

#include <cstddef>

#include "common/bytes.h"
#include "common/settings.h"

namespace talmero::testing {

std::vector<std::uint8_t> SettingsFile(std::initializer_list<int> colours, std::string_view program_dir,
                                       std::uint8_t fill) {
  SettingsContent content;
  content.colours.assign(colours.begin(), colours.end());
  // A string_view turns into a std::string only by explicit construction.
  content.program_dir = std::string(program_dir);
  content.fill = fill;
  const auto bytes = EncodeSettings(content);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace talmero::testing
