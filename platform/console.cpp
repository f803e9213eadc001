/*
 * Keeps the screen image up to date and decides when the backend gets to see it. Writes go through
 * PutByte into the cells, then Changed marks the image dirty and lets Tick present it if the last
 * frame is old enough. Flush presents a dirty image at once. Without a backend the model works
 * just the same and nothing is presented.
 */
#include "platform/console.h"

#include "platform/cp437.h"

namespace talmero {

void Console::SetColour(int fore, int back) {
  fore_ = fore & 15;
  back_ = back & 7;
}

void Console::Locate(int row, int col) {
  image_.cursor.row = Clamp(row, kRows);
  image_.cursor.col = Clamp(col, kCols);
  // A wrap still owed from column 80 belongs to the old position; kept, it would push the next
  // byte one row below the place asked for.
  wrap_pending_ = false;
  Changed();
}

void Console::NewLine() {
  wrap_pending_ = false;
  image_.cursor.col = 1;
  // When scrolling, rows are copied from the top down, so each one is read before it is
  // overwritten.
  if (image_.cursor.row < kRows) {
    ++image_.cursor.row;
    return;
  }
  // Scroll the screen up one row; the new bottom row is blank in the colour in force.
  for (int r = 1; r < kRows; ++r)
    for (int c = 1; c <= kCols; ++c) image_.at(r, c) = image_.at(r + 1, c);
  for (int c = 1; c <= kCols; ++c)
    image_.at(kRows, c) = Cell{' ', static_cast<std::uint8_t>(fore_), static_cast<std::uint8_t>(back_)};
}

void Console::PutByte(std::uint8_t byte) {
  if (wrap_pending_) NewLine();
  image_.at(image_.cursor.row, image_.cursor.col) =
      Cell{byte, static_cast<std::uint8_t>(fore_), static_cast<std::uint8_t>(back_)};
  if (image_.cursor.col < kCols)
    ++image_.cursor.col;
  else
    wrap_pending_ = true;
}

void Console::Print(std::string_view bytes) {
  for (char b : bytes) PutByte(static_cast<std::uint8_t>(b));
  Changed();
}

void Console::PrintLine(std::string_view bytes) {
  // Calls PutByte rather than Print, so no frame can go out between the text and the line end.
  // After a text that fills column 80, NewLine clears the pending wrap, and the cursor goes down
  // one row, not two.
  for (char b : bytes) PutByte(static_cast<std::uint8_t>(b));
  NewLine();
  Changed();
}

void Console::PrintAt(int row, int col, std::string_view bytes) {
  Locate(row, col);
  Print(bytes);
}

void Console::Clear() {
  for (auto& cell : image_.cells)
    cell = Cell{' ', static_cast<std::uint8_t>(fore_), static_cast<std::uint8_t>(back_)};
  image_.cursor.row = 1;
  image_.cursor.col = 1;
  wrap_pending_ = false;
  Changed();
}

std::string Console::TextAt(int row, int col, int count) const {
  std::string text;
  row = Clamp(row, kRows);
  // A count of zero or less gives an empty text.
  for (int c = Clamp(col, kCols); c <= kCols && static_cast<int>(text.size()) < count; ++c)
    text += static_cast<char>(image_.at(row, c).ch);
  return text;
}

void Console::ShowCursor() {
  image_.cursor.visible = true;
  Changed();
}

void Console::HideCursor() {
  image_.cursor.visible = false;
  Changed();
}

void Console::SetCursorShape(int first_line, int last_line) {
  image_.cursor.first_line = first_line & 7;
  image_.cursor.last_line = last_line & 7;
  Changed();
}

void Console::Changed() {
  dirty_ = true;
  if (backend_ != nullptr) Tick();
}

void Console::Flush() {
  if (backend_ == nullptr || !dirty_) return;
  dirty_ = false;
  last_present_ = std::chrono::steady_clock::now();
  backend_->Present(image_);
}

void Console::Tick() {
  if (backend_ == nullptr || !dirty_) return;
  if (std::chrono::steady_clock::now() - last_present_ >= std::chrono::milliseconds(33)) Flush();
}

void Console::Restore() {
  if (backend_ == nullptr) return;
  // The last changes must be drawn while the backend still holds the terminal.
  Flush();
  backend_->Restore();
}

void Console::RestoreForReport() {
  Restore();
  if (backend_ != nullptr) backend_->StartBelow();
}

std::string Console::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    std::string line;
    for (int c = 1; c <= kCols; ++c) line += Utf8(Cp437ToUnicode(image_.at(r, c).ch));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace talmero
