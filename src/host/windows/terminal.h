// The two ways the 80x25 screen reaches standard output on Windows: as cells
// of the Windows console, or written out as a plain transcript.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <string_view>

#include "platform/screen.h"
#include "platform/transcript.h"

namespace kotix {

// Writes all of `text` to a pipe, a file or the console; a failure is kept
// for StandardOutputError when `out` is standard output.
void WriteAll(HANDLE out, std::string_view text) noexcept;
// The Windows error of the first write to standard output that failed, or 0.
DWORD StandardOutputError() noexcept;

// Draws the screen into the console's cells at the top left of its window,
// with the DOS colour of each cell as its attribute (the Windows console
// keeps the DOS colour order) and code page 437 glyphs as Unicode. No byte of
// the screen is ever written as text, so none can act as a control.
class ConsoleSink : public ScreenSink {
 public:
  // `colour` false: every cell keeps the console's own colours (NO_COLOR).
  ConsoleSink(HANDLE console, bool colour);

  void CursorLeftRow(const Screen&, int) override {}
  void BeforeScroll(const Screen&) override {}
  void BeforeClear(const Screen&) override {}
  void Beep() override;
  void Changed(const Screen& screen) override;

  // Gives the console back as the shell expects it: its own colours, the
  // cursor visible and on a fresh line below the text, which stays.
  void Leave() noexcept;

 private:
  WORD Attribute(const Cell& cell) const;
  void Start();

  HANDLE console_;
  bool colour_;
  WORD ownAttributes_ = 7;
  CONSOLE_CURSOR_INFO ownCursor_{};
  COORD origin_{0, 0};
  bool drawn_ = false;
  std::atomic<bool> left_{false};
  int cursorRow_ = 1;  // where the screen's cursor was last shown
  // What the console shows, to write only the rows that changed.
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> shown_;
};

// The transcript written to a pipe or a file.
class TranscriptOnHandle final : public TranscriptSink {
 public:
  explicit TranscriptOnHandle(HANDLE out) : out_(out) {}

 private:
  void WriteLine(const char* text, size_t size) noexcept override;

  HANDLE out_;
};

}  // namespace kotix
