// Time from the start of each program to its first complete screen, on a
// pseudo-terminal of 80 x 25, in the demo accounts: the built binary is
// started, and the clock stops at the last byte of the output burst that
// holds a text of the first screen (the burst ends when 5 ms pass without
// output). Beside each figure, two floors: the same bytes written to the
// same kind of terminal by a process that does nothing else, and a bare
// ncurses program (bare_ncurses_box) that starts and draws a coloured
// 80 x 25 box, timed the same way in turn with the program (the counter
// "ratio" is the program's time over the bare program's, run by run).
// BM_FirstScreenSyscalls counts the system calls each start makes up to its
// first screen, beside the bare program's count.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The floor: not one of ours, in the benchmarks' directory.
constexpr Program kBareNcurses = {"bare_ncurses_box", "BARE NCURSES BOX"};

std::string PathOf(const Program& program) {
  return std::string(&program == &kBareNcurses ? TALMERO_BENCH_DIR : TALMERO_BIN_DIR) + "/" + program.name;
}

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

winsize ScreenSize() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  return size;
}

// Reads the terminal until the burst that holds text has ended; returns
// the time of its last byte, or nothing when the text never came.
bool ReadBurst(int master, const std::string& text, std::string& output, Clock::time_point& last) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  bool seen = false;
  char buffer[65536];
  while (Clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    const int waited = ::poll(&ready, 1, seen ? 5 : 100);
    if (waited == 0) {
      if (seen) return true;
      continue;
    }
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return seen;
    last = Clock::now();
    output.append(buffer, static_cast<std::size_t>(got));
    if (!seen && output.find(text) != std::string::npos) seen = true;
  }
  return false;
}

// Ends the child; returns the processor time it used, in seconds (the
// loader's work and the program's own, whatever else the machine runs).
double Finish(pid_t child, int master) {
  ::kill(child, SIGKILL);
  rusage usage{};
  ::wait4(child, nullptr, 0, &usage);
  ::close(master);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The output of one start, from the start to the first complete screen;
// cpu, when given, takes the processor time the program used.
std::string FirstScreenOutput(const Program& program, double* seconds, double* cpu = nullptr) {
  auto& tm = DemoAccounts();
  const std::string path = PathOf(program);
  winsize size = ScreenSize();
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return {};
  if (child == 0) {
    bench::PrepareProgramChild(tm);
    ::execl(path.c_str(), program.name, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  Clock::time_point last = start;
  const bool shown = ReadBurst(master, program.first_screen, output, last);
  const double used = Finish(child, master);
  if (cpu != nullptr) *cpu = used;
  if (!shown) return {};
  *seconds = std::chrono::duration<double>(last - start).count();
  return output;
}

void BM_FirstScreen(benchmark::State& state) {
  const Program& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  for (auto _ : state) {
    double seconds = 0;
    if (FirstScreenOutput(program, &seconds).empty()) {
      state.SkipWithError("the first screen did not come");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// The same bytes through a terminal of the same kind, written by a child
// that does nothing else: what showing the screen costs at the least.
void BM_FirstScreenIoFloor(benchmark::State& state) {
  const Program& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  double ignored = 0;
  const std::string bytes = FirstScreenOutput(program, &ignored);
  if (bytes.empty()) {
    state.SkipWithError("the first screen did not come");
    return;
  }
  for (auto _ : state) {
    winsize size = ScreenSize();
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (child == 0) {
      // Raw, as the programs set it, so that the bytes arrive as written.
      termios mode{};
      ::tcgetattr(STDOUT_FILENO, &mode);
      ::cfmakeraw(&mode);
      ::tcsetattr(STDOUT_FILENO, TCSANOW, &mode);
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (put <= 0) ::_exit(1);
        done += static_cast<std::size_t>(put);
      }
      ::pause();
      ::_exit(0);
    }
    std::size_t received = 0;
    char buffer[65536];
    Clock::time_point last = start;
    while (received < bytes.size()) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 1000) <= 0) break;
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      received += static_cast<std::size_t>(got);
      last = Clock::now();
    }
    Finish(child, master);
    state.SetIterationTime(std::chrono::duration<double>(last - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Each program and the bare ncurses program started in turn, the program's
// time the figure and the ratio of the two sums the counter, so that a
// drift of the machine's speed moves both alike.
void BM_FirstScreenBesideBareNcurses(benchmark::State& state) {
  const Program& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  double ours = 0, bare = 0, ours_cpu = 0, bare_cpu = 0;
  for (auto _ : state) {
    double seconds = 0, floor = 0, cpu = 0, floor_cpu = 0;
    if (FirstScreenOutput(program, &seconds, &cpu).empty() ||
        FirstScreenOutput(kBareNcurses, &floor, &floor_cpu).empty()) {
      state.SkipWithError("the first screen did not come");
      return;
    }
    ours += seconds;
    bare += floor;
    ours_cpu += cpu;
    bare_cpu += floor_cpu;
    state.SetIterationTime(seconds);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = benchmark::Counter(1000 * bare / runs);
  state.counters["ratio"] = benchmark::Counter(bare > 0 ? ours / bare : 0);
  // Processor time, less moved by what else the machine runs.
  state.counters["cpu_ms"] = benchmark::Counter(1000 * ours_cpu / runs);
  state.counters["bare_cpu_ms"] = benchmark::Counter(1000 * bare_cpu / runs);
  state.counters["cpu_ratio"] = benchmark::Counter(bare_cpu > 0 ? ours_cpu / bare_cpu : 0);
}

#if defined(__x86_64__)
// The system calls a start makes up to its first screen: the child is
// traced from its exec on, and counting ends at the first read or wait on
// its terminal's input once the screen's text has been written (where the
// program waits for a key). Counts, not times: the same on a busy machine.
long SyscallsToFirstScreen(const Program& program) {
  auto& tm = DemoAccounts();
  const std::string path = PathOf(program);
  winsize size = ScreenSize();
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return -1;
  if (child == 0) {
    bench::PrepareProgramChild(tm);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execl(path.c_str(), program.name, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);  // stopped before the exec
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  std::string output;
  char buffer[65536];
  // What the terminal has passed on so far (it passes output on a moment
  // after the write: wait is how long to wait for more).
  auto drain = [&](int wait) {
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, wait) <= 0) return;
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      output.append(buffer, static_cast<std::size_t>(got));
    }
  };
  bool exec_seen = false;
  long count = -1;
  for (long stops = 0; stops < 200000; ++stops) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) break;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    drain(0);
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      exec_seen = true;
      count = 0;
      continue;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80) || !exec_seen) continue;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
    // Entering a call, the kernel has put -ENOSYS where its result goes.
    if (regs.rax != static_cast<unsigned long long>(-ENOSYS)) continue;
    const long number = static_cast<long>(regs.orig_rax);
    // A read of the keyboard, or a wait for it that may last.
    const bool waits = (number == SYS_read && regs.rdi == 0) ||
                       (number == SYS_poll && static_cast<int>(regs.rdx) != 0) ||
                       (number == SYS_ppoll && regs.rdx == 0);
    if (waits) {
      // The program waits for a key here: the screen must be out by now.
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
      while (output.find(program.first_screen) == std::string::npos && Clock::now() < deadline) drain(20);
      if (output.find(program.first_screen) == std::string::npos) count = -1;
      break;
    }
    ++count;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(master);
  return count;
}

void BM_FirstScreenSyscalls(benchmark::State& state) {
  const Program& program = kPrograms[state.range(0)];
  state.SetLabel(program.name);
  long ours = 0, bare = 0;
  for (auto _ : state) {
    ours = SyscallsToFirstScreen(program);
    bare = SyscallsToFirstScreen(kBareNcurses);
    if (ours < 0 || bare < 0) {
      state.SkipWithError("the start could not be traced");
      return;
    }
  }
  state.counters["syscalls"] = benchmark::Counter(static_cast<double>(ours));
  state.counters["bare_syscalls"] = benchmark::Counter(static_cast<double>(bare));
}
BENCHMARK(BM_FirstScreenSyscalls)->DenseRange(0, static_cast<int>(std::size(kPrograms)) - 1)->Iterations(1);
#endif

void BM_BareNcursesBox(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    if (FirstScreenOutput(kBareNcurses, &seconds).empty()) {
      state.SkipWithError("the bare ncurses program drew nothing");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BareNcursesBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void EveryProgram(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) b->Arg(static_cast<int>(i));
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
}

BENCHMARK(BM_FirstScreen)->Apply(EveryProgram);
BENCHMARK(BM_FirstScreenBesideBareNcurses)->Apply(EveryProgram);
BENCHMARK(BM_FirstScreenIoFloor)->Apply(EveryProgram);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
