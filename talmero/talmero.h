#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

namespace talmero {

// One line of the launcher's menu.
struct LauncherItem {
  std::string label;    // as shown: 45 characters ending in the number, then a blank
  std::string program;  // the utility started, empty for the end item
};
const std::vector<LauncherItem>& LauncherItems();

// The stand-in main program: a menu of the seven maintenance utilities that
// starts the chosen one from the program directory in the current accounts
// directory, or ends.
int RunTalmero(Machine& machine);

}  // namespace talmero
