// The two ways the 80x25 screen reaches standard output: drawn on a terminal
// with cursor positioning and colours, or written out as a plain transcript.
#pragma once

#include <array>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/transcript.h"

namespace kotix {

// The first failure of a write to standard output, as an errno value; 0 when
// every write went through. A closed pipe does not count: its reader chose
// to stop reading.
int StandardOutputError() noexcept;

// Writes all of `text` to `fd`, waiting where the descriptor would block; a
// failure drops the rest.
void WriteAll(int fd, std::string_view text) noexcept;

// Draws the screen at the top left of a terminal. It keeps a copy of what the
// terminal shows and sends only the cells that differ, each change at once in
// one write. A terminal smaller than the screen shows the part that fits. Leave() and
// RequestRedraw() may be called from a signal handler.
class TerminalSink : public ScreenSink {
 public:
  // `colour` false: no colour is ever sent (NO_COLOR).
  TerminalSink(int fd, bool colour);

  void CursorLeftRow(const Screen&, int) override {}
  void BeforeScroll(const Screen&) override {}
  void BeforeClear(const Screen&) override {}
  void Beep() override;
  void Changed(const Screen& screen) override;

  // Gives the terminal back as the shell expects it: its own colours, the
  // cursor visible and on a fresh line below the text, which stays.
  void Leave() noexcept;
  // The terminal's contents are no longer known (after a stop or a resize):
  // the next Changed clears it and draws everything again.
  void RequestRedraw() noexcept { redraw_ = 1; }
  bool RedrawRequested() const noexcept { return redraw_ != 0; }

 private:
  void StartFrame();
  // The part of the screen that the terminal shows, asked anew at each frame.
  void MeasureTerminal();
  void SendCell(int column, int row, const Cell& cell);
  void SendColours(const Cell& cell);
  void PlaceCursor(int column, int row);
  bool SameOnTerminal(const Cell& shown, const Cell& wanted) const;
  void Flush();

  int fd_;
  bool colour_;
  // What the terminal shows; a cell whose colour is kUnknown differs from
  // every cell with colours.
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> shown_;
  bool drawn_ = false;
  int columns_ = kScreenColumns;  // how much of the screen the terminal shows
  int rows_ = kScreenRows;
  int foreground_ = -1;  // the terminal's current colours, -1 when unknown
  int background_ = -1;
  int column_ = 0;  // where the terminal's cursor is, 0 when unknown
  int row_ = 0;
  std::string out_;
  volatile std::sig_atomic_t redraw_ = 0;
  volatile std::sig_atomic_t left_ = 0;  // given back to the shell since the last drawing
};

// The transcript written to a descriptor.
class TranscriptOnDescriptor final : public TranscriptSink {
 public:
  explicit TranscriptOnDescriptor(int fd) : fd_(fd) {}

 private:
  void WriteLine(const char* text, size_t size) noexcept override;

  int fd_;
};

}  // namespace kotix
