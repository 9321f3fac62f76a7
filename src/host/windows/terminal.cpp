// The console renderer of the screen on Windows and the transcript's way out.
#include "host/windows/terminal.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "host/windows/wide.h"
#include "platform/cp437.h"

namespace kotix {
namespace {

// The UTF-16 glyph of each code page 437 code; every glyph lies in the BMP.
const std::array<wchar_t, 256>& Glyphs() {
  static const std::array<wchar_t, 256> glyphs = [] {
    std::array<wchar_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
      const std::wstring glyph = Wide(Cp437Glyph(static_cast<uint8_t>(code)));
      table[code] = glyph.empty() ? L' ' : glyph[0];
    }
    return table;
  }();
  return glyphs;
}

std::atomic<DWORD> outputError{0};

void WriteAll(HANDLE out, const char* data, size_t size) noexcept {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      // A closed pipe or a full disk: the output is dropped, the run goes on.
      const DWORD error =
          written == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL : ::GetLastError();
      DWORD none = 0;
      if (out == ::GetStdHandle(STD_OUTPUT_HANDLE))
        outputError.compare_exchange_strong(none, error);
      return;
    }
    data += written;
    size -= written;
  }
}

}  // namespace

void WriteAll(HANDLE out, std::string_view text) noexcept {
  WriteAll(out, text.data(), text.size());
}

DWORD StandardOutputError() noexcept { return outputError; }

ConsoleSink::ConsoleSink(HANDLE console, bool colour) : console_(console), colour_(colour) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(console_, &info)) ownAttributes_ = info.wAttributes;
  ::GetConsoleCursorInfo(console_, &ownCursor_);
  Glyphs();
}

WORD ConsoleSink::Attribute(const Cell& cell) const {
  if (!colour_) return ownAttributes_;
  return static_cast<WORD>((cell.foreground & 15) | (cell.background & 7) << 4);
}

// The screen starts at the top of the console's window, moved up where the
// buffer below it has fewer than 25 rows.
void ConsoleSink::Start() {
  drawn_ = true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(console_, &info)) {
    const SHORT room = static_cast<SHORT>(std::max(0, info.dwSize.Y - kScreenRows));
    origin_ = COORD{0, std::min(info.srWindow.Top, room)};
  }
  for (auto& line : shown_) line.fill(Cell{0xFF, 0xFF, 0xFF});
}

void ConsoleSink::Beep() { ::MessageBeep(MB_OK); }

void ConsoleSink::Changed(const Screen& screen) {
  if (!drawn_) Start();
  left_ = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    auto& line = shown_[row - 1];
    bool same = true;
    for (int column = 1; column <= kScreenColumns && same; ++column) {
      same = line[column - 1] == screen.At(column, row);
    }
    if (same) continue;
    CHAR_INFO cells[kScreenColumns];
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      cells[column - 1].Char.UnicodeChar = Glyphs()[Shown(cell.character)];
      cells[column - 1].Attributes = Attribute(cell);
      line[column - 1] = cell;
    }
    const SHORT y = static_cast<SHORT>(origin_.Y + row - 1);
    SMALL_RECT region{0, y, kScreenColumns - 1, y};
    ::WriteConsoleOutputW(console_, cells, COORD{kScreenColumns, 1}, COORD{0, 0}, &region);
  }
  cursorRow_ = screen.CursorRow();
  ::SetConsoleCursorPosition(console_, COORD{static_cast<SHORT>(screen.CursorColumn() - 1),
                                             static_cast<SHORT>(origin_.Y + cursorRow_ - 1)});
}

void ConsoleSink::Leave() noexcept {
  if (!drawn_ || left_.exchange(true)) return;
  int last = std::max(cursorRow_, 1);
  for (int row = kScreenRows; row > last; --row) {
    const auto& line = shown_[row - 1];
    if (std::any_of(line.begin(), line.end(), [](const Cell& cell) { return !IsBlank(cell); })) {
      last = row;
      break;
    }
  }
  ::SetConsoleTextAttribute(console_, ownAttributes_);
  ::SetConsoleCursorInfo(console_, &ownCursor_);
  // Column 1 of the last row, then a line feed: the next row, scrolling the
  // console when that row is its last.
  ::SetConsoleCursorPosition(console_, COORD{0, static_cast<SHORT>(origin_.Y + last - 1)});
  DWORD written = 0;
  ::WriteConsoleW(console_, L"\n", 1, &written, nullptr);
}

void TranscriptOnHandle::WriteLine(const char* text, size_t size) noexcept {
  WriteAll(out_, text, size);
}

}  // namespace kotix
