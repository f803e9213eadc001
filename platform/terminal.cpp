#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/cp437.h"
#include "platform/error.h"

namespace talmero {

namespace {

// What a signal handler needs to give the terminal back, prepared in advance
// so that the handler only calls write, tcgetattr, tcsetattr and raise.
struct RestoreState {
  bool armed = false;
  termios original{};
  termios program{};  // the terminal's modes while the program has it
  char sequence[256] = {};  // modes off: colours, cursor, keypad, mouse
  std::size_t length = 0;
  char resume[128] = {};  // and on again after a stop
  std::size_t resume_length = 0;
  char bottom[32] = {};  // the cursor to the start of the last row
  std::size_t bottom_length = 0;
  // On the alternate screen: leaving it brings the shell's screen and
  // cursor back, and no line is fed below the form.
  bool alternate = false;
};
RestoreState g_restore;
// Set when the process was stopped and continued: the whole screen is drawn
// again at the next occasion.
volatile std::sig_atomic_t g_continued = 0;

void AppendText(const char* value) {
  const std::size_t n = std::strlen(value);
  if (g_restore.length + n >= sizeof g_restore.sequence) return;
  std::memcpy(g_restore.sequence + g_restore.length, value, n);
  g_restore.length += n;
}

void AppendResume(const char* value) {
  const std::size_t n = std::strlen(value);
  if (g_restore.resume_length + n >= sizeof g_restore.resume) return;
  std::memcpy(g_restore.resume + g_restore.resume_length, value, n);
  g_restore.resume_length += n;
}

const char* Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

void AppendCapability(const char* name) {
  if (const char* value = Capability(name)) AppendText(value);
}

// xterm mouse tracking: every movement is reported, not only presses and
// drags (mode 1003, on top of the press-and-release mode 1000 and the SGR
// encoding 1006 that curses turns on), and all of them off again.
constexpr char kTrackAllMotion[] = "\033[?1003h";
constexpr char kMouseOn[] = "\033[?1000h\033[?1006h\033[?1003h";
constexpr char kMouseOff[] = "\033[?1003l\033[?1006l\033[?1000l";
constexpr mmask_t kMouseEvents =
    BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED | REPORT_MOUSE_POSITION;

void WriteAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
}

// Modes off (and the alternate screen left) and the line settings the
// terminal had before. Without an alternate screen the cursor goes to the
// start of a fresh line below the screen, so that what the shell writes
// next does not land in the middle of the form.
void GiveBack() {
  WriteAll(g_restore.sequence, g_restore.length);
  if (!g_restore.alternate) {
    WriteAll(g_restore.bottom, g_restore.bottom_length);
    WriteAll("\r\n", 2);
  }
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.original);
}

void RestoreFromSignal() {
  if (!g_restore.armed) return;
  g_restore.armed = false;
  GiveBack();
}

extern "C" void OnTerminatingSignal(int signal_number) {
  RestoreFromSignal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Ctrl-Z: the terminal is given back, the process stops; when it is
// continued, the program's modes come back and the screen is drawn anew.
extern "C" void OnStopSignal(int) {
  const int saved_errno = errno;
  if (g_restore.armed) {
    ::tcgetattr(STDIN_FILENO, &g_restore.program);
    GiveBack();
  }
  std::raise(SIGSTOP);
  errno = saved_errno;
}

extern "C" void OnContinueSignal(int) {
  const int saved_errno = errno;
  if (g_restore.armed) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.program);
    WriteAll(g_restore.resume, g_restore.resume_length);
    g_continued = 1;
  }
  errno = saved_errno;
}

void Handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

// Every signal whose default ends the process and that can be caught: the
// terminal is given back first. A stack of its own lets the handler run
// after a stack overflow too.
void HandleEndingSignals() {
  // Static storage, which the kernel gives its pages only when a handler
  // first runs on it: nothing is cleared or touched at start.
  alignas(16) static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE,
                            SIGTRAP, SIGSYS, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL,
                            SIGPWR, SIGSTKFLT})
    Handle(signal_number, OnTerminatingSignal, SA_ONSTACK);
  // A write past the file-size limit fails with EFBIG and becomes the error
  // report instead of ending the process on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  // No SA_RESTART: a read waiting for a key returns, and the redraw follows.
  Handle(SIGTSTP, OnStopSignal, 0);
  Handle(SIGCONT, OnContinueSignal, 0);
}

std::terminate_handler g_previous_terminate = nullptr;

void OnTerminate() {
  RestoreFromSignal();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the curses order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// A screen curses opened on a terminal that cannot show a form, given up
// unused: the line settings as they were, the signals curses took over back
// to their default (it takes only those that had it), nothing written.
void RefuseScreen(SCREEN* screen) {
  reset_shell_mode();
  delscreen(screen);
  for (int signal_number : {SIGINT, SIGTERM, SIGTSTP, SIGWINCH}) {
    struct sigaction now {};
    if (::sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)
      std::signal(signal_number, SIG_DFL);
  }
  std::fflush(stdout);
}

}  // namespace

Terminal::Terminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw PlatformError("open the terminal", "", "standard input and output must be a terminal");
  // Only the character type follows the user's locale (wide characters for
  // the terminal); numbers are read and written the same everywhere.
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  ::tcgetattr(STDIN_FILENO, &g_restore.original);
  // The terminal's description is read once, by curses: an unknown
  // terminal gets no screen, and one that cannot place the cursor
  // (TERM=dumb and the like), and so cannot show a form, is given back
  // before anything is written to it.
  const char* type = std::getenv("TERM");
  const std::string named = std::string("the terminal type \"") + (type != nullptr ? type : "") + "\" (TERM)";
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr)
    throw PlatformError("open the terminal", "", named + " is not known; xterm-256color or vt100 is known everywhere");
  if (Capability("cup") == nullptr) {
    RefuseScreen(screen);
    throw PlatformError("open the terminal", "", named + " cannot place the cursor, which a full-screen program needs");
  }
  active_ = true;
  // The alternate screen, where the terminal has one: curses has entered it
  // and leaves it at the end (endwin). It is left only when the last
  // program of the session ends, so the shell's screen comes back then; when
  // one program hands over to the next (Restore after HandOver) it stays,
  // with the last screen up (its "Please wait" window) until the next
  // program draws, as on the PC. The next one enters it again, which
  // terminals take as staying on it (xterm, VTE and tmux keep the shell's
  // cursor saved as it was).
  if (const char* enter = Capability("smcup"), *leave = Capability("rmcup"); enter != nullptr && leave != nullptr) {
    enter_screen_ = enter;
    leave_screen_ = leave;
  }
  alternate_ = !leave_screen_.empty();
  g_restore.alternate = alternate_;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Escape is the abandon key: a lone Escape counts when no more of a key's
  // sequence follows within 100 ms, which leaves time for a slow line to
  // deliver an arrow key whole.
  set_escdelay(100);
  // Home and End in every form terminals send them (vt220, rxvt, xterm in
  // both cursor modes), whatever the terminal description names: an unknown
  // form would arrive as separate characters, and its closing "~" would
  // abandon the program.
  for (const char* home : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) define_key(home, KEY_HOME);
  for (const char* end : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) define_key(end, KEY_END);
  // Presses and releases as they come, never held back to be merged into
  // clicks.
  mouseinterval(0);
  if (mousemask(kMouseEvents, nullptr) != 0 && has_mouse()) {
    putp(kTrackAllMotion);
    std::fflush(stdout);
    mouse_tracking_ = true;
  }
  // Fewer than 8 colours, or NO_COLOR set (to anything but nothing): the
  // screens go out in attributes instead of colours.
  const char* no_colour = std::getenv("NO_COLOR");
  const int described = tigetnum(const_cast<char*>("colors"));
  mono_ = !has_colors() || described < 8 || (no_colour != nullptr && *no_colour != '\0');
  if (!mono_) {
    start_color();
    full_colour_ = COLORS >= 16 && COLOR_PAIRS >= 129;
  }

  g_restore.length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("Se");
  AppendCapability("rmkx");
  if (mouse_tracking_) AppendText(kMouseOff);
  if (!leave_screen_.empty()) AppendText(leave_screen_.c_str());
  g_restore.resume_length = 0;
  if (!enter_screen_.empty()) AppendResume(enter_screen_.c_str());
  if (const char* keypad_on = Capability("smkx")) AppendResume(keypad_on);
  if (mouse_tracking_) AppendResume(kMouseOn);
  SetBottomRow();
  ::tcgetattr(STDIN_FILENO, &g_restore.program);
  g_restore.armed = true;
  HandleEndingSignals();
  g_previous_terminate = std::set_terminate(OnTerminate);
  if (TooSmall()) AskToGrow();
}

void Terminal::SetBottomRow() {
  g_restore.bottom_length = 0;
  const char* address = Capability("cup");
  if (address == nullptr) return;
  const char* move_there = tiparm(address, std::max(LINES - 1, 0), 0);
  if (move_there == nullptr || std::strlen(move_there) >= sizeof g_restore.bottom) return;
  std::strcpy(g_restore.bottom, move_there);
  g_restore.bottom_length = std::strlen(move_there);
}

void Terminal::AskToGrow() {
  // The xterm window-size request, for 25 rows and 80 columns at least;
  // terminals that do not take it ignore it. The answer, when there is one,
  // is a change of size, which comes within a moment.
  char request[32];
  std::snprintf(request, sizeof request, "\033[8;%d;%dt", std::max(LINES, int{ScreenImage::kRows}),
                std::max(COLS, int{ScreenImage::kCols}));
  putp(request);
  std::fflush(stdout);
  std::vector<KeyPress> typed;
  const double deadline = Seconds() + 0.15;
  while (TooSmall()) {
    const int left = static_cast<int>((deadline - Seconds()) * 1000);
    if (left <= 0) break;
    wtimeout(stdscr, left);
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) continue;
    if (kind == KEY_CODE_YES && key == KEY_MOUSE) {
      MEVENT event{};
      getmouse(&event);
    } else if (kind != KEY_CODE_YES || key != KEY_RESIZE) {
      if (auto press = Translate(kind, key)) typed.push_back(*press);
    }
  }
  SetBottomRow();
  // Keys typed ahead count only when the window is now large enough: while
  // the size notice is up, keys are thrown away.
  if (!TooSmall()) keys_.insert(keys_.end(), typed.begin(), typed.end());
}

Terminal::~Terminal() {
  Restore();
  // A hand-over that did not happen (the program could not be started).
  LeaveScreen();
}

void Terminal::Restore() {
  if (!active_) return;
  active_ = false;
  g_restore.armed = false;
  if (char* reset = tigetstr(const_cast<char*>("Se")); reset != nullptr && reset != reinterpret_cast<char*>(-1))
    putp(reset);
  if (mouse_tracking_) {
    mouse_tracking_ = false;
    mousemask(0, nullptr);
    putp(kMouseOff);
  }
  curs_set(1);
  // Leave the cursor on the bottom row, so that whatever the shell or an error
  // report prints next appears below the last screen; for a hand-over, at
  // the top, so that nothing the next program writes before it draws
  // scrolls the last screen away.
  if (handing_over_ && alternate_)
    move(0, 0);
  else
    move(LINES - 1, 0);
  refresh();
  if (handing_over_ && alternate_) {
    // Not endwin, which would leave the alternate screen: the modes off and
    // the line settings back, the screen as it is.
    if (const char* plain = Capability("sgr0")) putp(plain);
    if (const char* keypad_off = Capability("rmkx")) putp(keypad_off);
    std::fflush(stdout);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.original);
    screen_held_ = true;
  } else {
    endwin();
  }
  std::fflush(stdout);
}

void Terminal::HandOver() { handing_over_ = true; }

void Terminal::LeaveScreen() {
  if (!screen_held_) return;
  screen_held_ = false;
  // The shell's screen and its cursor come back.
  WriteAll(leave_screen_.data(), leave_screen_.size());
}

void Terminal::StartBelow() {
  if (active_) return;
  LeaveScreen();
  std::fflush(stdout);
  // Off the alternate screen the shell's cursor is back where it was.
  if (alternate_) return;
  // endwin may end by restoring a saved cursor position (leaving an
  // alternate screen that was never entered puts the cursor at the top):
  // the bottom row, written directly, and a new line below it.
  WriteAll(g_restore.bottom, g_restore.bottom_length);
  WriteAll("\r\n", 2);
}

bool Terminal::TooSmall() const { return LINES < kLeastRows || COLS < kLeastCols; }

void Terminal::TakeBackAfterStop() {
  g_continued = 0;
  if (!active_) return;
  RedrawAll();
  if (graphics_) {
    // Curses repaints its (empty) screen after a change of size, at the
    // next read of a key: that repaint goes first, then the picture at the
    // new size, which it would otherwise wipe.
    erase();
    refresh();
    if (graphics_resize_) graphics_resize_();
  }
  if (have_image_) Present(last_);
}

void Terminal::RedrawAll() {
  // The modes are on again (the signal handler saw to it); curses is told
  // that the cursor was shown, and every cell is drawn anew.
  curs_set(1);
  clearok(curscr, TRUE);
  force_redraw_ = true;
  shown_shape_ = -1;
}

int Terminal::PairFor(int fore, int back) {
  int pair;
  short fg;
  if (full_colour_) {
    pair = 1 + fore + 16 * back;
    fg = static_cast<short>(kCursesColour[fore & 7] + (fore >= 8 ? 8 : 0));
  } else {
    pair = 1 + (fore & 7) + 8 * back;
    fg = kCursesColour[fore & 7];
  }
  if (!pair_ready_[pair]) {
    init_pair(static_cast<short>(pair), fg, kCursesColour[back & 7]);
    pair_ready_[pair] = true;
  }
  return pair;
}

void Terminal::DrawSizeNotice() {
  erase();
  attrset(A_NORMAL);
  // Short lines, so that the notice can be read in a narrow window too.
  mvaddstr(0, 0, "This program needs a terminal");
  mvaddstr(1, 0, "of 80 columns and 24 rows.");
  mvaddstr(2, 0, "Please make the window larger.");
  curs_set(0);
  refresh();
  notice_up_ = true;
}

void Terminal::Present(const ScreenImage& image) {
  if (!active_) return;
  if (g_continued) {
    g_continued = 0;
    RedrawAll();
  }
  last_ = image;
  have_image_ = true;
  empty_polls_ = 0;
  if (graphics_) return;  // shown when the text screen comes back
  const std::optional<WindowLayout> layout = LayOut(image, LINES, COLS);
  if (!layout) {
    DrawSizeNotice();
    force_redraw_ = true;
    return;
  }
  notice_up_ = false;
  if (force_redraw_ || layout->top != layout_.top || layout->left != layout_.left) {
    if (force_redraw_) clearok(curscr, TRUE);
    erase();
    shown_shape_ = -1;
    force_redraw_ = true;
  }
  // A 24-row window that leaves out another row than before shows other
  // rows on its lines: every line is put again (curses sends only what
  // differs).
  const bool all = force_redraw_ || layout->hidden != layout_.hidden;
  layout_ = *layout;
  std::array<std::uint8_t, ScreenImage::kRows * ScreenImage::kCols> mono{};
  if (mono_) mono = MonoAttributes(image);
  // Each row from its first changed cell to its last, in one call: the
  // cells go into the window as they are, without the per-character work
  // of adding them one by one (they are all single printable glyphs).
  std::array<cchar_t, ScreenImage::kCols> row{};
  for (int r = 1; r <= ScreenImage::kRows; ++r) {
    if (r == layout_.hidden) continue;
    int first = 0, last = 0;
    for (int c = 1; c <= ScreenImage::kCols; ++c) {
      const std::size_t index = static_cast<std::size_t>((r - 1) * ScreenImage::kCols + (c - 1));
      if (!all && image.at(r, c) == shown_.at(r, c) && mono[index] == shown_mono_[index]) continue;
      if (first == 0) first = c;
      last = c;
    }
    if (first == 0) continue;
    for (int c = first; c <= last; ++c) {
      const Cell& cell = image.at(r, c);
      const std::size_t index = static_cast<std::size_t>((r - 1) * ScreenImage::kCols + (c - 1));
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
      attr_t attributes = A_NORMAL;
      short pair = 0;
      if (mono_) {
        if (mono[index] & kReverse) attributes |= A_REVERSE;
        if (mono[index] & kBold) attributes |= A_BOLD;
      } else {
        pair = static_cast<short>(PairFor(cell.fore, cell.back));
        if (!full_colour_ && cell.fore >= 8) attributes |= A_BOLD;
      }
      setcchar(&row[static_cast<std::size_t>(c - first)], text, attributes, pair, nullptr);
    }
    mvadd_wchnstr(layout_.WindowRow(r), layout_.WindowCol(first), row.data(), last - first + 1);
  }
  shown_ = image;
  shown_mono_ = mono;
  force_redraw_ = false;
  const CursorState& cursor = image.cursor;
  move(layout_.WindowRow(cursor.row), layout_.WindowCol(cursor.col));
  const bool block = cursor.first_line <= 2;
  curs_set(cursor.visible ? (block ? 2 : 1) : 0);
  refresh();
  // The shape through DECSCUSR where the terminal describes it: a steady
  // underline for the underline shapes, a steady block for the full cell.
  const int shape = block ? 2 : 4;
  if (cursor.visible && shape != shown_shape_) {
    char* set_shape = tigetstr(const_cast<char*>("Ss"));
    if (set_shape != nullptr && set_shape != reinterpret_cast<char*>(-1)) {
      putp(tiparm(set_shape, shape));
      std::fflush(stdout);
    }
    shown_shape_ = shape;
  }
}

std::optional<KeyPress> Terminal::Next(bool wait) {
  if (!active_) throw EndOfInput();
  if (g_continued) TakeBackAfterStop();
  // Keys that come while the size notice is up are thrown away: the program
  // behind it cannot be seen.
  if (notice_up_) keys_.clear();
  if (!keys_.empty()) {
    const KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
  }
  // A program that polls and polls while nothing reaches it and its screen
  // stays as it is has nothing to do until something comes: such a poll
  // waits for the next key, pointer report, change of size or signal, so
  // that an idle program sleeps instead of spinning.
  const bool idle = !wait && empty_polls_ >= kPollsBeforeSleep && mouse_.pending() == 0;
  const bool block = wait || idle;
  wtimeout(stdscr, block ? -1 : 0);
  for (;;) {
    wint_t key = 0;
    errno = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const bool hung_up = ::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (hung_up || (block && errno != EINTR)) throw EndOfInput();
      if (g_continued) TakeBackAfterStop();
      if (!wait) {
        // A signal woke a sleeping poll: the program looks again.
        empty_polls_ = idle ? 0 : empty_polls_ + 1;
        return std::nullopt;
      }
      continue;
    }
    empty_polls_ = 0;
    if (kind == KEY_CODE_YES && (key == KEY_MOUSE || key == KEY_RESIZE)) {
      if (key == KEY_MOUSE)
        TakeMouseReport();
      else
        Resized();
      if (!wait) return std::nullopt;
      continue;
    }
    if (notice_up_) {
      if (!wait) return std::nullopt;
      continue;
    }
    if (auto press = Translate(kind, key)) return press;
    if (!wait) return std::nullopt;
  }
}

void Terminal::PumpInput() {
  // One item of the input at most, and only when the mouse has taken in all
  // it was given and no key is waiting: keys and pointer reports are then
  // seen in the order they came, one per read.
  if (!active_ || !keys_.empty() || mouse_.pending() > 0) return;
  wtimeout(stdscr, 0);
  for (;;) {
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) return;
    empty_polls_ = 0;
    if (kind == KEY_CODE_YES && key == KEY_MOUSE) {
      TakeMouseReport();
      return;
    }
    if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
      Resized();
    } else if (notice_up_) {
      continue;
    } else if (auto press = Translate(kind, key)) {
      keys_.push_back(*press);
      return;
    }
  }
}

void Terminal::TakeMouseReport() {
  MEVENT event{};
  if (getmouse(&event) != OK || notice_up_) return;
  int pressed = 0;
  int released = 0;
  // A movement with a button held reports the button again; only presses and
  // releases change the buttons.
  if ((event.bstate & REPORT_MOUSE_POSITION) == 0) {
    if (event.bstate & BUTTON1_PRESSED) pressed |= 1;
    if (event.bstate & BUTTON3_PRESSED) pressed |= 2;
    if (event.bstate & BUTTON1_RELEASED) released |= 1;
    if (event.bstate & BUTTON3_RELEASED) released |= 2;
  }
  // The pointer's cell of the window as the cell of the screen shown there.
  pointer_.Report(layout_.ConsoleCol(event.x + 1), layout_.ConsoleRow(event.y + 1), pressed, released);
}

void Terminal::Resized() {
  force_redraw_ = true;
  SetBottomRow();
  // What was typed while the notice was up is thrown away with it.
  if (notice_up_ && !TooSmall()) flushinp();
  if (graphics_) {
    // Curses repaints its (empty) screen after a change of size, at the
    // next read of a key: that repaint goes first, then the picture at the
    // new size, which it would otherwise wipe.
    erase();
    refresh();
    if (graphics_resize_) graphics_resize_();
  }
  if (have_image_) Present(last_);
}

std::optional<KeyPress> Terminal::Translate(int kind, unsigned key) const {
  if (kind == KEY_CODE_YES) {
    switch (key) {
      case KEY_UP: return KeyPress::Extended(scan::kUp);
      case KEY_DOWN: return KeyPress::Extended(scan::kDown);
      case KEY_LEFT: return KeyPress::Extended(scan::kLeft);
      case KEY_RIGHT: return KeyPress::Extended(scan::kRight);
      case KEY_HOME: return KeyPress::Extended(scan::kHome);
      case KEY_END: return KeyPress::Extended(scan::kEnd);
      case KEY_PPAGE: return KeyPress::Extended(scan::kPgUp);
      case KEY_NPAGE: return KeyPress::Extended(scan::kPgDn);
      case KEY_IC: return KeyPress::Extended(scan::kInsert);
      case KEY_DC: return KeyPress::Extended(scan::kDelete);
      case KEY_BACKSPACE: return KeyPress::Char(code::kBackspace);
      case KEY_ENTER: return KeyPress::Char(code::kReturn);
      default:
        if (key >= static_cast<unsigned>(KEY_F(1)) && key <= static_cast<unsigned>(KEY_F(10)))
          return KeyPress::Extended(static_cast<std::uint8_t>(scan::kF1 + (key - KEY_F(1))));
        return std::nullopt;  // keys the PC keyboard of these programs does not have
    }
  }
  if (key == '\n' || key == '\r') return KeyPress::Char(code::kReturn);
  // Many terminals keep F1 for their own help: Escape is the abandon key
  // too, and delivers whatever F1 delivers.
  if (key == code::kEscape) return KeyPress::Extended(scan::kF1);
  if (key == 127) return KeyPress::Char(code::kBackspace);
  if (auto byte = UnicodeToCp437(static_cast<char32_t>(key))) return KeyPress::Char(*byte);
  return std::nullopt;
}

void Terminal::Bell() {
  if (active_) beep();
}

void Terminal::BeginGraphics() {
  if (!active_) return;
  graphics_ = true;
  notice_up_ = false;  // the picture fills whatever window there is
  erase();
  curs_set(0);
  refresh();
}

void Terminal::WriteRaw(std::string_view bytes) {
  if (!active_) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void Terminal::EndGraphics() {
  graphics_ = false;
  force_redraw_ = true;
}

int Terminal::rows() const { return LINES; }
int Terminal::cols() const { return COLS; }

int Terminal::cell_width() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
  return size.ws_xpixel / size.ws_col;
}

int Terminal::cell_height() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 0;
  return size.ws_ypixel / size.ws_row;
}

bool Terminal::has_colour() const { return active_ && has_colors() && COLORS >= 8; }
int Terminal::colours() const { return has_colour() ? COLORS : 0; }

bool ToneRun::Starts(double now) {
  const bool starts = last_ < 0 || now - last_ > kQuiet;
  last_ = now;
  return starts;
}

void TerminalSpeaker::Tone(int hertz, double ticks) {
  (void)hertz;
  (void)ticks;
  if (run_.Starts(Seconds())) terminal_.Bell();
}

void TerminalSpeaker::Beep() {
  if (run_.Starts(Seconds())) terminal_.Bell();
}

}  // namespace talmero

#if defined(__SANITIZE_ADDRESS__)
// The leak checker of a build with AddressSanitizer is told of the one leak
// of curses that the programs meet: the screen newterm began to set up for a
// terminal type it cannot find, which it gives no way to free (the program
// then ends at once with its message).
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif
