// The floor of a first screen: a bare ncurses program that draws a coloured
// 80 x 25 box with a title in it and waits for a key, as a program with no
// work of its own would. The first-screen benchmark starts it beside each
// program.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_CTYPE, "");
  if (newterm(nullptr, stdout, stdin) == nullptr) return 1;
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  init_pair(2, COLOR_YELLOW, COLOR_RED);
  bkgd(COLOR_PAIR(1));
  erase();
  attron(COLOR_PAIR(1));
  box(stdscr, 0, 0);
  attron(COLOR_PAIR(2));
  mvaddstr(2, 30, " BARE NCURSES BOX ");
  refresh();
  getch();
  endwin();
  return 0;
}
