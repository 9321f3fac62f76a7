// The screen written out as text, one line per row, for a pipe or a file. The
// host gives the line's way out; what is written is the same on every host.
#pragma once

#include <cstddef>

#include "platform/screen.h"

namespace kotix {

// A row is written once, when the cursor leaves it downwards, or when the
// screen is cleared or the program ends. The lines end in a line feed alone,
// as on every host, so a transcript is the same file everywhere. Finish() may
// be called from a signal handler: nothing on its way allocates.
class TranscriptSink : public ScreenSink {
 public:
  void CursorLeftRow(const Screen& screen, int row) override;
  void BeforeScroll(const Screen& screen) override;
  void BeforeClear(const Screen& screen) override;
  void Beep() override {}
  void Changed(const Screen&) override {}

  // The rows not yet written, down to the last that holds text or the cursor.
  void Finish(const Screen& screen) noexcept;

 protected:
  // Writes one whole line, its line feed included; a failure drops it.
  virtual void WriteLine(const char* text, size_t size) noexcept = 0;

 private:
  void WriteRows(const Screen& screen, int last) noexcept;

  int nextRow_ = 1;  // the first row not yet written
};

}  // namespace kotix
