#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/cp437.h"
#include "platform/error.h"

namespace talmero {

namespace {

// What a signal handler needs to give the terminal back, prepared in advance
// so that the handler only calls write, tcsetattr and raise.
struct RestoreState {
  bool armed = false;
  termios original{};
  char sequence[256] = {};
  std::size_t length = 0;
};
RestoreState g_restore;

void AppendText(const char* value) {
  const std::size_t n = std::strlen(value);
  if (g_restore.length + n >= sizeof g_restore.sequence) return;
  std::memcpy(g_restore.sequence + g_restore.length, value, n);
  g_restore.length += n;
}

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  AppendText(value);
}

// xterm mouse tracking: every movement is reported, not only presses and
// drags (mode 1003, on top of the press-and-release mode 1000 and the SGR
// encoding 1006 that curses turns on), and all of them off again.
constexpr char kTrackAllMotion[] = "\033[?1003h";
constexpr char kMouseOff[] = "\033[?1003l\033[?1006l\033[?1000l";
constexpr mmask_t kMouseEvents =
    BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED | REPORT_MOUSE_POSITION;

void RestoreFromSignal() {
  if (!g_restore.armed) return;
  g_restore.armed = false;
  ssize_t ignored = ::write(STDOUT_FILENO, g_restore.sequence, g_restore.length);
  (void)ignored;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.original);
}

extern "C" void OnTerminatingSignal(int signal_number) {
  RestoreFromSignal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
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

}  // namespace

Terminal::Terminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw PlatformError("open the terminal", "", "standard input and output must be a terminal");
  // Only the character type follows the user's locale (wide characters for
  // the terminal); numbers are read and written the same everywhere.
  std::setlocale(LC_CTYPE, "");
  if (!LocaleIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  ::tcgetattr(STDIN_FILENO, &g_restore.original);
  if (newterm(nullptr, stdout, stdin) == nullptr)
    throw PlatformError("open the terminal", "", "the terminal type is not known");
  active_ = true;
  // Stay on the terminal's main screen: when one utility hands over to the
  // next, the last screen stays up (its "Please wait" window) until the next
  // program draws, as on the PC, and an error report appears below it.
  if (enter_ca_mode != nullptr && exit_ca_mode != nullptr) putp(exit_ca_mode);
  enter_ca_mode = nullptr;
  exit_ca_mode = nullptr;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(25);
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
  if (has_colors()) {
    start_color();
    full_colour_ = COLORS >= 16 && COLOR_PAIRS >= 129;
  }

  g_restore.length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("Se");
  AppendCapability("rmkx");
  if (mouse_tracking_) AppendText(kMouseOff);
  g_restore.armed = true;
  std::signal(SIGINT, OnTerminatingSignal);
  std::signal(SIGTERM, OnTerminatingSignal);
  std::signal(SIGHUP, OnTerminatingSignal);
  std::signal(SIGQUIT, OnTerminatingSignal);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

Terminal::~Terminal() { Restore(); }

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
  // report prints next appears below the last screen.
  move(LINES - 1, 0);
  refresh();
  endwin();
  std::fflush(stdout);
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
  mvaddstr(1, 0, "of 80 columns and 25 rows.");
  mvaddstr(2, 0, "Please make the window larger.");
  curs_set(0);
  refresh();
}

void Terminal::Present(const ScreenImage& image) {
  if (!active_) return;
  last_ = image;
  have_image_ = true;
  if (graphics_) return;  // shown when the text screen comes back
  if (LINES < ScreenImage::kRows || COLS < ScreenImage::kCols) {
    DrawSizeNotice();
    force_redraw_ = true;
    return;
  }
  if (force_redraw_) {
    clearok(curscr, TRUE);
    erase();
    shown_shape_ = -1;
  }
  for (int r = 1; r <= ScreenImage::kRows; ++r) {
    for (int c = 1; c <= ScreenImage::kCols; ++c) {
      const Cell& cell = image.at(r, c);
      if (!force_redraw_ && cell == shown_.at(r, c)) continue;
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
      attr_t attributes = A_NORMAL;
      short pair = 0;
      if (has_colors()) {
        pair = static_cast<short>(PairFor(cell.fore, cell.back));
        if (!full_colour_ && cell.fore >= 8) attributes |= A_BOLD;
      } else if (cell.back != 0) {
        attributes |= A_REVERSE;
      }
      cchar_t wide{};
      setcchar(&wide, text, attributes, pair, nullptr);
      mvadd_wch(r - 1, c - 1, &wide);
    }
  }
  shown_ = image;
  force_redraw_ = false;
  const CursorState& cursor = image.cursor;
  move(cursor.row - 1, cursor.col - 1);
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
  if (!keys_.empty()) {
    const KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
  }
  wtimeout(stdscr, wait ? -1 : 10);
  for (;;) {
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const bool hung_up = ::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (hung_up || (wait && errno != EINTR)) throw EndOfInput();
      if (!wait) return std::nullopt;
      continue;
    }
    if (kind == KEY_CODE_YES && (key == KEY_MOUSE || key == KEY_RESIZE)) {
      if (key == KEY_MOUSE)
        TakeMouseReport();
      else
        Resized();
      if (!wait) return std::nullopt;
      continue;
    }
    if (auto press = Translate(kind, key)) return press;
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
    if (kind == KEY_CODE_YES && key == KEY_MOUSE) {
      TakeMouseReport();
      return;
    }
    if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
      Resized();
    } else if (auto press = Translate(kind, key)) {
      keys_.push_back(*press);
      return;
    }
  }
}

void Terminal::TakeMouseReport() {
  MEVENT event{};
  if (getmouse(&event) != OK) return;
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
  pointer_.Report(event.x + 1, event.y + 1, pressed, released);
}

void Terminal::Resized() {
  force_redraw_ = true;
  if (graphics_ && graphics_resize_) graphics_resize_();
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

bool Terminal::has_colour() const { return active_ && has_colors(); }
int Terminal::colours() const { return has_colour() ? COLORS : 0; }

void TerminalSpeaker::Tone(int hertz, double ticks) {
  (void)hertz;
  const double now = Seconds();
  if (last_bell_ < 0 || now - last_bell_ > 0.25) {
    terminal_.Bell();
    last_bell_ = now;
  }
  if (ticks > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ticks / 18.2));
}

void TerminalSpeaker::Beep() {
  terminal_.Bell();
  last_bell_ = Seconds();
}

}  // namespace talmero
