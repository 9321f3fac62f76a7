// The 80x25 text screen that kotix writes to: a grid of code page 437 cells
// with colours, a cursor and the console's control characters. It is the
// source of truth; a ScreenSink shows it on a terminal or as a transcript.
#pragma once

#include <array>
#include <cstdint>

namespace kotix {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t foreground = 7;  // 0 to 15
  uint8_t background = 0;  // 0 to 7
  bool operator==(const Cell&) const = default;
};

// What a cell shows: code 0 shows as a blank, the same as 32.
inline uint8_t Shown(uint8_t character) { return character == 0 ? ' ' : character; }
inline bool IsBlank(const Cell& cell) { return Shown(cell.character) == ' '; }

class Screen;

// Told of every change, so that it can show the screen. The screen calls
// RowsLeaving before rows move off or are replaced, so that a transcript can
// still read them.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // The cursor leaves `row` downwards (line feed or wrap), without a scroll.
  virtual void CursorLeftRow(const Screen& screen, int row) = 0;
  // The screen is about to scroll up by one row.
  virtual void BeforeScroll(const Screen& screen) = 0;
  // The screen is about to be cleared.
  virtual void BeforeClear(const Screen& screen) = 0;
  // A character 7 was written.
  virtual void Beep() = 0;
  // A console operation has finished: what changed may be shown now.
  virtual void Changed(const Screen& screen) = 0;
};

class Screen {
 public:
  Screen();

  void SetSink(ScreenSink* sink) { sink_ = sink; }

  void ClearScreen();
  void SetTextColour(uint8_t colour) { foreground_ = colour & 15; }
  void SetBackground(uint8_t colour) { background_ = colour & 7; }
  // Column and row count from 1; values off the screen are kept on it.
  void MoveCursor(int column, int row);
  void WriteChar(uint8_t character);

  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  uint8_t TextColour() const { return foreground_; }
  uint8_t Background() const { return background_; }
  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  // True when the row holds a character other than a blank.
  bool RowHasText(int row) const;

 private:
  void LineFeed();
  void Notify();

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_;
  int column_ = 1;
  int row_ = 1;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  ScreenSink* sink_ = nullptr;
};

}  // namespace kotix
