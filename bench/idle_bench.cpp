// What an idle program costs: each built program is started on a
// pseudo-terminal of 80 x 25 in the demo accounts and left at its first
// screen (a menu, a field, a question), and the context switches of the
// process are counted over a quiet window (voluntary and involuntary, from
// /proc/PID/status): every wake-up of a program that sleeps until a key,
// a pointer report, a change of size or a signal arrives is one. Beside it,
// the floor: a process that does nothing but wait in poll on the same kind
// of terminal, counted the same way.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/program_child.h"
#include "platform/testing/test_machine.h"
#include "tools/demo.h"

namespace talmero {
namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  const char* name;
  const char* first_screen;  // a text of the first screen
};

constexpr Program kPrograms[] = {
    {"talmero", "MAINTENANCE UTILITIES"},
    {"yearstart", "ACCOUNTS START DATE"},
    {"amend", "AMENDMENT"},
    {"recount", "Return to Main Menu"},
    {"rebuild", "RE-CONSTRUCTS ALL INDEXES"},
    {"reorder", "TRANSACTION SORT"},
    {"rollover", "Carry Forward to a New Set of Accounts"},
    {"plotter", "CHARTS - MAIN MENU"},
};

// The quiet window over which the switches are counted.
constexpr auto kWindow = std::chrono::seconds(2);

testing::TestMachine& DemoAccounts() {
  static testing::TestMachine* machine = [] {
    auto* tm = new testing::TestMachine();
    WriteDemoAccounts(tm->files(), DemoOptions{});
    // The program directory the demo's config.dat names, which talmero and
    // rollover look at before their first screen.
    tm->WriteProgram(tm->root() + "/TALMERO/talmero");
    return tm;
  }();
  return *machine;
}

// Voluntary and involuntary context switches of a process so far, or -1.
long Switches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = -1;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    long value = 0;
    fields >> name >> value;
    if (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:") total = (total < 0 ? 0 : total) + value;
  }
  return total;
}

// Reads what the terminal gives until until; true when text was among it.
bool Drain(int master, Clock::time_point until, const std::string& text, std::string& output) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  return text.empty() || output.find(text) != std::string::npos;
}

// Wake-ups per second of the child on master once it has settled, or -1.
double Rate(pid_t child, int master, const std::string& first_screen) {
  std::string output;
  // The first screen, and a moment for the program to settle at its wait.
  const bool shown = Drain(master, Clock::now() + std::chrono::seconds(1), first_screen, output);
  long before = Switches(child);
  const Clock::time_point start = Clock::now();
  Drain(master, start + kWindow, "", output);
  const long after = Switches(child);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(master);
  if (!shown || before < 0 || after < 0) return -1;
  return static_cast<double>(after - before) / seconds;
}

winsize ScreenSize() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  return size;
}

void BM_IdleWakeups(benchmark::State& state) {
  const Program& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  auto& tm = DemoAccounts();
  const std::string path = std::string(TALMERO_BIN_DIR) + "/" + program.name;
  double rate = 0;
  for (auto _ : state) {
    winsize size = ScreenSize();
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (child == 0) {
      bench::PrepareProgramChild(tm);
      ::execl(path.c_str(), program.name, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    rate = Rate(child, master, program.first_screen);
    if (rate < 0) {
      state.SkipWithError("the first screen did not come");
      return;
    }
  }
  state.counters["wakeups_per_s"] = rate;
}

// A process that waits in poll on its terminal and does nothing else.
void BM_IdleWakeupsFloor(benchmark::State& state) {
  double rate = 0;
  for (auto _ : state) {
    winsize size = ScreenSize();
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (child == 0) {
      (void)!::write(STDOUT_FILENO, "ready", 5);
      pollfd input{STDIN_FILENO, POLLIN, 0};
      for (;;) ::poll(&input, 1, -1);
    }
    rate = Rate(child, master, "ready");
    if (rate < 0) {
      state.SkipWithError("the child did not start");
      return;
    }
  }
  state.counters["wakeups_per_s"] = rate;
}

void EveryProgram(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) b->Arg(static_cast<int>(i));
  b->Unit(benchmark::kSecond)->Iterations(1);
}

BENCHMARK(BM_IdleWakeups)->Apply(EveryProgram);
BENCHMARK(BM_IdleWakeupsFloor)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
