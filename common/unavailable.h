// The screen of a utility whose dialogue is not built yet: it says so, waits
// for a key and hands back to the main program, touching no data file.
#pragma once

#include <string>

#include "common/settings.h"

namespace talmero {

void ShowNotYetAvailable(Context& context, const std::string& title);

}  // namespace talmero
