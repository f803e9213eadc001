// The highlight-bar menu: the user picks one line of a menu that the caller
// has already written on the screen. The routine knows nothing of the menu's
// texts: it reads every item line back from the screen and takes the item's
// number from the last two characters of the line.
//
// Layout rules the screen must follow. The menu has one or two columns of
// item lines, every line `width` characters wide, ending in its number
// right-aligned (" 7", "12"). Column 1 starts at screen column left1 and runs
// over rows top1 to bottom1, holding items lowest to last1; column 2 starts at
// left2 and runs over rows top2 to bottom2, holding last1 + 1 to highest. A
// single-column menu passes left2 = left1, top2 = top1, bottom2 = bottom1 and
// last1 = highest. A row whose last column (left + width - 1) holds a blank is
// no item row (an empty row, a heading that stops short); the bar steps over
// it.
#pragma once

#include "common/frame.h"

namespace talmero {

// The fifteen values of a menu, in the order the callers list them:
// HighlightMenu(context, {0, 24, 24, 17, 17, 3, 3, 34, 1, 20, 20, 20, 17, fore, back}).
struct MenuLayout {
  int start = 0;  // where the bar starts: the first item (the only value in use)
  int left1 = 1;  // left screen column of column 1
  int left2 = 1;  // left screen column of column 2 (= left1 for one column)
  int top1 = 1;   // first row of column 1
  int top2 = 1;   // first row of column 2
  int last1 = 1;  // number of the last item of column 1
  int highest = 1;  // highest item number
  int width = 2;    // width of an item line
  int lowest = 1;   // lowest item number
  int bottom1 = 1;  // last row of column 1
  int bottom2 = 1;  // last row of column 2
  int digits = 10;  // 10 or more: numbers may be typed with two digits; below 10, one
  int spare = 0;    // not read
  int fore = 7;     // normal colours of the item lines
  int back = 0;
};

// Lets the user choose and leaves the answer in context.MenuChoice:
// - the last two characters of the highlighted line (" 3", "12") after RETURN
//   or the left mouse button;
// - "~" after F1 (a "~" typed) or the right mouse button;
// - "!" after the key "!".
// The bar (the item line in reverse colours: back on fore, or black on fore
// when fore is above 8) starts on the first item. Up, Down, Left, Right,
// Home, End, Page Up and Page Down move it; a typed number moves it without
// choosing; a movement of the mouse by one row moves it by one item, and in a
// two-column menu a push towards the other column switches column. Keys that
// mean nothing where the bar stands are ignored silently. The cursor is hidden
// and left hidden; on return the colour in force is fore on back, the chosen
// line stays drawn in bar colours and nothing else on the screen has changed.
void HighlightMenu(Context& context, const MenuLayout& layout);

}  // namespace talmero
