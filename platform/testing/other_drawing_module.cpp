// Drawing modules that the loader must refuse, for its tests: one of
// another version of the programs, one of another interface, one without
// the table (TALMERO_OTHER selects which).
#include "platform/drawing_module.h"

#if TALMERO_OTHER != 3
extern "C" __attribute__((visibility("default"))) const TalmeroDrawing* talmero_drawing_module(void) {
  static TalmeroDrawing other{};
  other.abi = TALMERO_OTHER == 2 ? TALMERO_DRAWING_ABI + 1 : TALMERO_DRAWING_ABI;
  other.size = sizeof(TalmeroDrawing);
  other.version = "0.0.0-another-build";
  return &other;
}
#else
extern "C" __attribute__((visibility("default"))) int talmero_something_else(void) { return 3; }
#endif
