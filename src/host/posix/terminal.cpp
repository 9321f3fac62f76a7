// The terminal renderer of the screen and the transcript's way out. Both write
// with plain write() calls, and the parts that run at the end of the process
// use no allocation, so that a signal handler may call them.
#include "host/posix/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string_view>

#include "platform/cp437.h"

namespace kotix {
namespace {

// The colour of a terminal cell whose colours are not known (just cleared in
// the terminal's own colours): it matches no DOS colour.
constexpr uint8_t kUnknown = 0xFF;

volatile sig_atomic_t outputError = 0;

void WriteAll(int fd, const char* data, size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written >= 0) {
      data += written;
      size -= static_cast<size_t>(written);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait instead of spinning.
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      // A closed pipe or a full disk: the output is dropped and the run goes
      // on; the end of the process says so.
      if (fd == STDOUT_FILENO && errno != EPIPE && outputError == 0) outputError = errno;
      return;
    }
  }
}

// A fixed buffer for the text written at the end, when nothing may allocate.
class FixedText {
 public:
  void Append(std::string_view text) noexcept {
    const size_t room = sizeof text_ - length_;
    const size_t count = std::min(room, text.size());
    std::copy_n(text.data(), count, text_ + length_);
    length_ += count;
  }
  void AppendNumber(int number) noexcept {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0 && count < 12);
    while (count > 0) Append(std::string_view(&digits[--count], 1));
  }
  std::string_view Text() const noexcept { return std::string_view(text_, length_); }

 private:
  char text_[kScreenColumns * 4 + 64];
  size_t length_ = 0;
};

void AppendCursorPosition(FixedText& text, int column, int row) noexcept {
  text.Append("\x1b[");
  text.AppendNumber(row);
  text.Append(";");
  text.AppendNumber(column);
  text.Append("H");
}

// DOS colour numbers have red in bit 2 and blue in bit 0; ANSI the other way.
int AnsiColour(int dos) { return (dos & 0xA) | (dos & 1) << 2 | (dos & 4) >> 2; }

int ForegroundCode(int dos) {
  const int ansi = AnsiColour(dos);
  return ansi < 8 ? 30 + ansi : 90 + (ansi - 8);
}

int BackgroundCode(int dos) { return 40 + AnsiColour(dos & 7); }

}  // namespace

int StandardOutputError() noexcept { return outputError; }

void WriteAll(int fd, std::string_view text) noexcept { WriteAll(fd, text.data(), text.size()); }

TerminalSink::TerminalSink(int fd, bool colour) : fd_(fd), colour_(colour) {
  out_.reserve(16 * 1024);
  for (auto& line : shown_) line.fill(Cell{' ', kUnknown, kUnknown});
}

void TerminalSink::Beep() { out_.push_back('\a'); }

// The first drawing, and each after the terminal was given away, starts from
// a cleared terminal, so that nothing stale stays beside or below the screen.
void TerminalSink::StartFrame() {
  MeasureTerminal();
  redraw_ = 0;
  left_ = 0;
  drawn_ = true;
  if (colour_) out_ += "\x1b[0m";
  out_ += "\x1b[H\x1b[2J";
  for (auto& line : shown_) line.fill(Cell{' ', kUnknown, kUnknown});
  foreground_ = -1;
  background_ = -1;
  column_ = 1;
  row_ = 1;
}

void TerminalSink::MeasureTerminal() {
  winsize size{};
  columns_ = kScreenColumns;
  rows_ = kScreenRows;
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_col > 0) columns_ = std::min<int>(size.ws_col, kScreenColumns);
  if (size.ws_row > 0) rows_ = std::min<int>(size.ws_row, kScreenRows);
}

bool TerminalSink::SameOnTerminal(const Cell& shown, const Cell& wanted) const {
  if (Shown(shown.character) != Shown(wanted.character)) return false;
  return !colour_ ||
         (shown.foreground == wanted.foreground && shown.background == wanted.background);
}

void TerminalSink::PlaceCursor(int column, int row) {
  column = std::min(column, columns_);
  row = std::min(row, rows_);
  if (column == column_ && row == row_) return;
  FixedText text;
  AppendCursorPosition(text, column, row);
  out_ += text.Text();
  column_ = column;
  row_ = row;
}

void TerminalSink::SendColours(const Cell& cell) {
  if (!colour_) return;
  const bool foreground = cell.foreground != foreground_;
  const bool background = cell.background != background_;
  if (!foreground && !background) return;
  FixedText text;
  text.Append("\x1b[");
  if (foreground) text.AppendNumber(ForegroundCode(cell.foreground));
  if (foreground && background) text.Append(";");
  if (background) text.AppendNumber(BackgroundCode(cell.background));
  text.Append("m");
  out_ += text.Text();
  foreground_ = cell.foreground;
  background_ = cell.background;
}

void TerminalSink::SendCell(int column, int row, const Cell& cell) {
  PlaceCursor(column, row);
  SendColours(cell);
  out_ += Cp437Glyph(cell.character);
  shown_[row - 1][column - 1] = cell;
  // After the last column terminals differ in where the cursor is: position anew.
  column_ = column < columns_ ? column + 1 : 0;
}

void TerminalSink::Changed(const Screen& screen) {
  if (!drawn_ || redraw_ != 0) StartFrame();
  // Only what fits: a cell beyond the terminal's edge would wrap or scroll it.
  for (int row = 1; row <= rows_; ++row) {
    const auto& line = shown_[row - 1];
    for (int column = 1; column <= columns_; ++column) {
      const Cell& cell = screen.At(column, row);
      if (!SameOnTerminal(line[column - 1], cell)) SendCell(column, row, cell);
    }
  }
  PlaceCursor(screen.CursorColumn(), screen.CursorRow());
  Flush();
}

void TerminalSink::Flush() {
  if (out_.empty()) return;
  WriteAll(fd_, out_.data(), out_.size());
  out_.clear();
}

void TerminalSink::Leave() noexcept {
  if (!drawn_ || left_ != 0) return;
  left_ = 1;
  redraw_ = 1;
  int last = std::clamp(row_, 1, rows_);
  for (int row = rows_; row > last; --row) {
    const auto& line = shown_[row - 1];
    if (std::any_of(line.begin(), line.end(), [](const Cell& cell) { return !IsBlank(cell); })) {
      last = row;
      break;
    }
  }
  FixedText text;
  if (colour_) text.Append("\x1b[0m");
  text.Append("\x1b[?25h");
  // Column 1 of the last row, then a line feed: the next row, scrolling the
  // terminal when that row is its last.
  AppendCursorPosition(text, 1, last);
  text.Append("\n");
  WriteAll(fd_, text.Text().data(), text.Text().size());
}

void TranscriptOnDescriptor::WriteLine(const char* text, size_t size) noexcept {
  WriteAll(fd_, text, size);
}

}  // namespace kotix
