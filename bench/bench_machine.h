// The in-memory test machine with a console that has a terminal behind it (one
// that shows nothing), so that drawing costs what it costs on the real machine.
#pragma once

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/testing/test_machine.h"

namespace talmero::bench {

class NullBackend : public ConsoleBackend {
 public:
  void Present(const ScreenImage&) override {}
  void Restore() override {}
};

struct BenchMachine {
  testing::TestMachine tm;
  NullBackend backend;
  Console console{&backend};
  Machine machine{console,
                  tm.machine().keyboard,
                  tm.machine().mouse,
                  tm.machine().speaker,
                  tm.machine().files,
                  tm.machine().process,
                  tm.machine().display,
                  tm.machine().errors,
                  tm.machine().settings,
                  tm.machine().clock};
};

}  // namespace talmero::bench
