#include "testing/settings_file.h"

#include <cstddef>

#include "common/bytes.h"
#include "common/settings.h"

namespace talmero::testing {

std::vector<std::uint8_t> SettingsFile(std::initializer_list<int> colours, std::string_view program_dir,
                                       std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(kSettingsRecordLength, fill);
  std::size_t at = 0;
  for (const int colour : colours) {
    if (at >= 20) break;
    PutInt16(bytes, at, colour);
    at += 2;
  }
  PutText(bytes, kProgramDirOffset, kProgramDirWidth, program_dir);
  return bytes;
}

}  // namespace talmero::testing
