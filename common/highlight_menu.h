// The highlight-bar menu: the user picks one line of a menu that the caller
// has already written on the screen. The routine knows nothing of the menu's
// texts: it reads every item line back from the screen and takes the item's
// number from the last two characters of the line.
//
// Layout rules the screen must follow. The menu has one or two columns of
// item lines, every line `width` characters wide, ending in its number
// right-aligned (" 7", "12"). The first column holds the items from `lowest`
// to its last, top to bottom; the second the items after them. A row whose
// last column (left + width - 1) holds a blank is no item row for the keys
// (an empty row, a heading that stops short); the bar steps over it.
#pragma once

#include <optional>
#include <string>

#include "common/context.h"

namespace talmero {

// One column of item lines.
struct MenuColumn {
  int left = 1;    // the screen column its item lines start in
  int top = 1;     // its first row
  int bottom = 1;  // its last row
  int last = 1;    // the number of its last item
};

// Where a menu stands on the screen, for example
// {.first = {.left = 24, .top = 17, .bottom = 20, .last = 3}, .width = 34, .fore = f, .back = b}.
struct MenuLayout {
  MenuColumn first;
  std::optional<MenuColumn> second{};  // a two-column menu's second column
  int width = 2;                     // the width of an item line
  int lowest = 1;                    // the lowest item number
  bool two_digit_numbers = true;     // numbers may be typed with two digits; false: each digit alone
  int fore = 7;                      // the normal colours of the item lines
  int back = 0;
};

// How the user left the menu.
struct MenuChoice {
  // The last two characters of the chosen line (" 3", "12"), "~" or "!".
  std::string text;
  bool abandoned() const { return text == "~"; }
  // The numeric value of the text, as the callers take it: the item's
  // number, 0 for "~" and "!".
  int number() const;
};

// Lets the user choose and returns the choice:
// - the last two characters of the highlighted line (" 3", "12") after
//   RETURN, or the line under the pointer after a click of the left button;
// - "~" after F1 (a "~" typed) or the right mouse button;
// - "!" after the key "!".
// The bar (the item line in reverse colours: back on fore, or black on fore
// when fore is above 8) starts on the first item. Up, Down, Left, Right,
// Home, End, Page Up and Page Down move it; a typed number moves it without
// choosing; the pointer moved over an item moves it there, and the left
// button chooses the item under the pointer (outside the items the left
// button does nothing). Keys that mean nothing where the bar stands are
// ignored silently. The cursor is hidden and left hidden; on return the
// colour in force is fore on back, the chosen line stays drawn in bar
// colours and nothing else on the screen has changed.
MenuChoice HighlightMenu(Context& context, const MenuLayout& layout);

}  // namespace talmero
