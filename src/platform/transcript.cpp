// The transcript of the screen: its rows as lines of UTF-8 text.
#include "platform/transcript.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace kotix {

void TranscriptSink::WriteRows(const Screen& screen, int last) noexcept {
  for (; nextRow_ <= last; ++nextRow_) {
    int width = kScreenColumns;
    while (width > 0 && IsBlank(screen.At(width, nextRow_))) --width;
    char line[kScreenColumns * 4 + 1];
    size_t length = 0;
    for (int column = 1; column <= width; ++column) {
      const std::string_view glyph = Cp437Glyph(screen.At(column, nextRow_).character);
      length = std::copy(glyph.begin(), glyph.end(), line + length) - line;
    }
    line[length++] = '\n';
    WriteLine(line, length);
  }
}

void TranscriptSink::CursorLeftRow(const Screen& screen, int row) { WriteRows(screen, row); }

void TranscriptSink::BeforeScroll(const Screen& screen) {
  WriteRows(screen, kScreenRows);
  // Every row moves up by one, so the first unwritten one does too.
  nextRow_ = std::max(1, nextRow_ - 1);
}

void TranscriptSink::BeforeClear(const Screen& screen) {
  Finish(screen);
  nextRow_ = 1;
}

void TranscriptSink::Finish(const Screen& screen) noexcept {
  int last = screen.CursorRow();
  bool text = false;
  for (int row = kScreenRows; row >= 1 && !text; --row) {
    if (screen.RowHasText(row)) {
      text = true;
      last = std::max(last, row);
    }
  }
  // A blank screen with the cursor at home shows nothing: the clear that
  // starts every run does not open the transcript with an empty line.
  if (!text && screen.CursorColumn() == 1 && screen.CursorRow() == 1) return;
  WriteRows(screen, last);
}

}  // namespace kotix
