// The console's screen model: writing, wrapping, scrolling and clearing.
#include "platform/screen.h"

#include <algorithm>

namespace kotix {

// Every cell starts as Cell{} makes it: a blank in light grey on black.
Screen::Screen() = default;

void Screen::Notify() {
  if (sink_ != nullptr) sink_->Changed(*this);
}

void Screen::ClearScreen() {
  if (sink_ != nullptr) sink_->BeforeClear(*this);
  cells_.front().fill(Cell{' ', foreground_, background_});
  std::fill(cells_.begin() + 1, cells_.end(), cells_.front());
  column_ = 1;
  row_ = 1;
  Notify();
}

void Screen::MoveCursor(int column, int row) {
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
  Notify();
}

void Screen::LineFeed() {
  if (row_ < kScreenRows) {
    if (sink_ != nullptr) sink_->CursorLeftRow(*this, row_);
    ++row_;
    return;
  }
  if (sink_ != nullptr) sink_->BeforeScroll(*this);
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(Cell{' ', foreground_, background_});
}

void Screen::WriteChar(uint8_t character) {
  switch (character) {
    case 7:
      if (sink_ != nullptr) sink_->Beep();
      break;
    case 8:
      if (column_ > 1) --column_;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      column_ = 1;
      break;
    default:
      cells_[row_ - 1][column_ - 1] = Cell{character, foreground_, background_};
      if (++column_ > kScreenColumns) {
        column_ = 1;
        LineFeed();
      }
      break;
  }
  Notify();
}

bool Screen::RowHasText(int row) const {
  const auto& line = cells_[row - 1];
  return std::any_of(line.begin(), line.end(),
                     [](const Cell& cell) { return cell.character != ' ' && cell.character != 0; });
}

}  // namespace kotix
