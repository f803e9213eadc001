// Starts one program on a pseudo-terminal of 80 x 25 and ends when its first
// screen is complete: when the text given has arrived and the program has
// gone back to waiting for a key (it blocks reading its terminal), so that a
// whole-process timer (/usr/bin/time, perf stat) around this command times
// the program's start to its first screen and no idle time after it.
//
//   first_screen_run DIRECTORY TEXT PROGRAM [ARG ...]
//
// The program runs in DIRECTORY with TERM=xterm-256color and LANG=C.UTF-8.
// Exit status 0 when the screen came, 1 when it did not within 5 seconds.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Whether the process sleeps in a read of its standard input (or a poll or
// select around it): the kernel's own word for what it is doing now.
bool WaitsForKey(pid_t child) {
  std::ifstream syscall("/proc/" + std::to_string(child) + "/syscall");
  long number = -1;
  std::string first;
  if (!(syscall >> number >> first)) return false;
  // read(0, ...), poll, ppoll, select, pselect6
  return (number == 0 && first == "0x0") || number == 7 || number == 271 || number == 23 || number == 270;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIRECTORY TEXT PROGRAM [ARG ...]\n", argv[0]);
    return 2;
  }
  const std::string text = argv[2];
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return 1;
  if (child == 0) {
    if (::chdir(argv[1]) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ::unsetenv("TMUX");
    ::execv(argv[3], argv + 3);
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string output;
  bool seen = false, done = false;
  char buffer[65536];
  while (!done && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    const int waited = ::poll(&ready, 1, seen ? 0 : 100);
    if (waited > 0) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
      if (!seen && output.find(text) != std::string::npos) seen = true;
      continue;
    }
    // Nothing to read: finished once the text came and the program waits.
    if (seen && WaitsForKey(child)) {
      pollfd again{master, POLLIN, 0};
      done = ::poll(&again, 1, 0) == 0;
    } else if (seen) {
      ::usleep(50);
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(master);
  return done ? 0 : 1;
}
