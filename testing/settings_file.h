// config.dat for tests: the colour pairs from the front of the record, the
// program directory, everything else one fill byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace talmero::testing {

// The colours usual in the tests: NormalFore 15 on 1, TitleFore 14 on 4,
// MessageFore 0 on 7, then 0 on 3 and 15 on 5.
inline constexpr std::initializer_list<int> kTestColours = {15, 1, 14, 4, 0, 7, 0, 3, 15, 5};

// The 627 bytes of config.dat: colours (at most ten, in the order of the
// record: NormalFore, NormalBack, TitleFore, ... Value2Back) as int16 from
// byte 0, the ProgramDir text at its place, fill elsewhere (fields without a
// colour given keep the fill bytes too).
std::vector<std::uint8_t> SettingsFile(std::initializer_list<int> colours = kTestColours,
                                       std::string_view program_dir = "C:\\TALMERO\\", std::uint8_t fill = ' ');

}  // namespace talmero::testing
