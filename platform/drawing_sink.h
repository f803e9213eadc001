// What the programs hand the drawing module as its sink (TalmeroSink) when
// they keep its bytes in a string. Not for the module itself, which is built
// without exceptions.
#pragma once

#include <cstddef>
#include <string>

namespace talmero {

// Appends what the module makes to the std::string closure points to; a
// string that cannot grow stops it.
inline int AppendToString(void* closure, const char* data, std::size_t length) {
  try {
    static_cast<std::string*>(closure)->append(data, length);
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace talmero
