// The terminal renderer and the transcript writer over a file: the bytes they
// send, and what a terminal fed with those bytes shows.
#include "host/posix/terminal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace kotix {
namespace {

// A file that the sink writes to; Take() gives what was written since the last call.
class Output {
 public:
  Output() {
    std::string name = (std::filesystem::temp_directory_path() / "kotix-output-XXXXXX").string();
    fd_ = ::mkstemp(name.data());
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  int fd() const { return fd_; }
  std::string Take() {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(taken_));
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      taken_ += static_cast<size_t>(got);
    }
    return text;
  }

 private:
  int fd_ = -1;
  size_t taken_ = 0;
};

void Put(Screen& screen, std::string_view text) {
  for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
}

char32_t DecodeUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t point = more == 0 ? lead : lead & (0x3F >> more);
  while (more-- > 0 && at < text.size())
    point = point << 6 | (static_cast<uint8_t>(text[at++]) & 0x3F);
  return point;
}

char32_t GlyphPoint(uint8_t code) {
  size_t at = 0;
  return DecodeUtf8(Cp437Glyph(code), at);
}

// The SGR colour number of each DOS colour, from the terminal's point of view.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Enough of a VT100 to follow what the renderer sends: cursor positioning,
// clearing, SGR colours, UTF-8 text. Anything else is noted as a fault, as is
// text written past the last column (the renderer must position instead).
class TerminalModel {
 public:
  struct Shown {
    char32_t point = '?';
    int foreground = -2;  // -1 the terminal's own colour, -2 never drawn
    int background = -2;
  };

  void Feed(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const auto byte = static_cast<uint8_t>(bytes[at]);
      if (byte == 0x1B) {
        at = Sequence(bytes, at + 1);
      } else if (byte == '\a') {
        ++beeps;
        ++at;
      } else if (byte == '\r') {
        column = 1;
        ++at;
      } else if (byte == '\n') {
        ++row;
        ++at;
      } else if (byte < 0x20 || byte == 0x7F) {
        faults.push_back("control byte " + std::to_string(byte));
        ++at;
      } else {
        const char32_t point = DecodeUtf8(bytes, at);
        if (column > kScreenColumns || row > kScreenRows) {
          faults.push_back("text past the screen");
          continue;
        }
        cells[row - 1][column - 1] = Shown{point, foreground, background};
        ++column;
      }
    }
  }

  // Compares with the screen: characters always, colours when they are sent.
  void ExpectShows(const Screen& screen, bool colours) const {
    EXPECT_EQ(faults, std::vector<std::string>{});
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        const Cell& want = screen.At(c, r);
        const Shown& got = cells[r - 1][c - 1];
        ASSERT_EQ(got.point, GlyphPoint(want.character)) << "column " << c << ", row " << r;
        if (!colours) continue;
        const int foreground = (want.foreground & 8) + kAnsiOf[want.foreground & 7];
        ASSERT_EQ(got.foreground, foreground) << "column " << c << ", row " << r;
        ASSERT_EQ(got.background, kAnsiOf[want.background]) << "column " << c << ", row " << r;
      }
    }
    EXPECT_EQ(column, screen.CursorColumn());
    EXPECT_EQ(row, screen.CursorRow());
  }

  Shown cells[kScreenRows][kScreenColumns];
  int column = 1;
  int row = 1;
  int foreground = -1;
  int background = -1;
  int beeps = 0;
  int sgrs = 0;
  std::vector<std::string> faults;

 private:
  size_t Sequence(std::string_view bytes, size_t at) {
    if (at >= bytes.size() || bytes[at] != '[') {
      faults.push_back("escape without [");
      return at;
    }
    ++at;
    std::string parameters;
    while (at < bytes.size() && (std::isdigit(static_cast<uint8_t>(bytes[at])) ||
                                 bytes[at] == ';' || bytes[at] == '?')) {
      parameters.push_back(bytes[at++]);
    }
    if (at >= bytes.size()) {
      faults.push_back("sequence cut short");
      return at;
    }
    const char final = bytes[at++];
    std::vector<int> numbers;
    if (parameters.empty() || parameters[0] != '?') {
      size_t start = 0;
      for (;;) {
        const size_t end = parameters.find(';', start);
        const std::string part = parameters.substr(start, end - start);
        numbers.push_back(part.empty() ? 0 : std::stoi(part));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    if (final == 'H') {
      row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    } else if (final == 'J' && parameters == "2") {
      for (auto& line : cells) {
        for (auto& cell : line) cell = Shown{' ', -1, background};
      }
    } else if (final == 'm') {
      ++sgrs;
      for (int n : numbers) {
        if (n == 0) {
          foreground = -1;
          background = -1;
        } else if (n >= 30 && n <= 37) {
          foreground = n - 30;
        } else if (n >= 90 && n <= 97) {
          foreground = 8 + n - 90;
        } else if (n >= 40 && n <= 47) {
          background = n - 40;
        } else {
          faults.push_back("SGR " + std::to_string(n));
        }
      }
    } else if (!(parameters == "?25" && (final == 'h' || final == 'l'))) {
      faults.push_back("sequence " + parameters + final);
    }
    return at;
  }
};

// A screen with a terminal renderer over a file, cleared once as the program
// starts, and that first drawing already taken.
struct TerminalFixture {
  explicit TerminalFixture(bool colour = true) : sink(output.fd(), colour) {
    screen.SetSink(&sink);
    screen.ClearScreen();
    terminal.Feed(output.Take());
  }
  // What the sink sent since the last look; the terminal model is fed with it.
  std::string Sent() {
    std::string bytes = output.Take();
    terminal.Feed(bytes);
    return bytes;
  }
  std::string Send(std::string_view text) {
    Put(screen, text);
    return Sent();
  }
  std::string Move(int column, int row) {
    screen.MoveCursor(column, row);
    return Sent();
  }
  Output output;
  TerminalSink sink;
  Screen screen;
  TerminalModel terminal;
};

TEST(TerminalSinkTest, TheFirstDrawingClearsTheTerminalAndDrawsEveryCell) {
  Output output;
  TerminalSink sink(output.fd(), true);
  Screen screen;
  screen.SetSink(&sink);
  screen.ClearScreen();
  const std::string first = output.Take();
  EXPECT_EQ(first.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  TerminalModel terminal;
  terminal.Feed(first);
  terminal.ExpectShows(screen, true);  // the black of every cell, not the terminal's own

  screen.SetBackground(1);
  screen.ClearScreen();  // later clears only send what changed
  const std::string second = output.Take();
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  terminal.Feed(second);
  terminal.ExpectShows(screen, true);
}

TEST(TerminalSinkTest, SendsTheAnsiNumberOfEachDosColour) {
  struct Case {
    uint8_t foreground, background;
    const char* sgr;
  };
  const Case cases[] = {
      {3, 0, "\x1b[36m"},     {11, 0, "\x1b[96m"}, {8, 0, "\x1b[90m"}, {1, 0, "\x1b[34m"},
      {4, 0, "\x1b[31m"},     {6, 0, "\x1b[33m"},  {9, 0, "\x1b[94m"}, {12, 0, "\x1b[91m"},
      {15, 0, "\x1b[97m"},    {0, 0, "\x1b[30m"},  {7, 1, "\x1b[44m"}, {7, 4, "\x1b[41m"},
      {7, 6, "\x1b[43m"},     {7, 5, "\x1b[45m"},  {7, 7, "\x1b[47m"}, {14, 2, "\x1b[93;42m"},
      {13, 3, "\x1b[95;46m"},
  };
  for (const Case& c : cases) {
    TerminalFixture fixture;
    fixture.screen.SetTextColour(c.foreground);
    fixture.screen.SetBackground(c.background);
    EXPECT_EQ(fixture.Send("A"), std::string(c.sgr) + "A")
        << int(c.foreground) << " on " << int(c.background);
    fixture.terminal.ExpectShows(fixture.screen, true);
  }
}

TEST(TerminalSinkTest, SendsColoursOnlyWhenTheyChange) {
  TerminalFixture fixture;
  fixture.screen.SetTextColour(11);
  EXPECT_EQ(fixture.Send("KOTIX"), "\x1b[96mKOTIX");
  fixture.screen.SetTextColour(11);
  EXPECT_EQ(fixture.Send(" 2.1"), " 2.1");
  fixture.screen.SetTextColour(7);
  EXPECT_EQ(fixture.Send("-"), "\x1b[37m-");
  fixture.terminal.ExpectShows(fixture.screen, true);
}

TEST(TerminalSinkTest, SendsOnlyTheCellsThatChanged) {
  TerminalFixture fixture;
  EXPECT_EQ(fixture.Send("Hello"), "Hello");
  EXPECT_EQ(fixture.Move(3, 1), "\x1b[1;3H");  // nothing to draw, the cursor moves
  EXPECT_EQ(fixture.Send("l"), "\x1b[1;4H");   // the same letter: not sent again
  EXPECT_EQ(fixture.Send("p"), "p");
  fixture.screen.SetTextColour(7);
  EXPECT_EQ(fixture.Send("o"), "\x1b[1;6H");  // the same colour is the same cell
  fixture.screen.SetTextColour(2);
  fixture.Move(5, 1);
  EXPECT_EQ(fixture.Send("o"), "\x1b[32mo");  // another colour is not
  fixture.terminal.ExpectShows(fixture.screen, true);
}

TEST(TerminalSinkTest, AClearResendsOnlyTheCellsThatHeldTextOneRunAtATime) {
  TerminalFixture fixture;
  fixture.Send("abcdefgh");
  fixture.Move(20, 3);
  fixture.Send("xyz");
  fixture.Move(1, 1);
  fixture.screen.ClearScreen();
  EXPECT_EQ(fixture.Sent(), "        \x1b[3;20H   \x1b[1;1H");
  fixture.terminal.ExpectShows(fixture.screen, true);
}

TEST(TerminalSinkTest, WithoutColourNoColourIsEverSent) {
  TerminalFixture fixture(false);
  fixture.screen.SetTextColour(14);
  fixture.screen.SetBackground(1);
  EXPECT_EQ(fixture.Send("KOTIX"), "KOTIX");
  fixture.screen.SetTextColour(3);
  fixture.screen.ClearScreen();  // blanks in other colours look the same as before
  EXPECT_EQ(fixture.Sent(), "\x1b[1;1H     \x1b[1;1H");
  fixture.Send("\r\n\r\n");
  fixture.screen.SetBackground(4);
  fixture.Send("menu");
  EXPECT_EQ(fixture.terminal.sgrs, 0);
  fixture.terminal.ExpectShows(fixture.screen, false);
}

TEST(TerminalSinkTest, GlyphsAreSentAsUtf8AndNeverAsControlBytes) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {196, "\xE2\x94\x80"},  // box drawing, the banner's rule
      {27, "\xE2\x86\x90"},   // an escape byte in a cell is its arrow
      {1, "\xE2\x98\xBA"},   {127, "\xE2\x8C\x82"}, {0, " "}, {'K', "K"},
  };
  for (const Case& c : cases) {
    TerminalFixture fixture;
    fixture.Move(5, 2);
    EXPECT_EQ(fixture.Send(std::string(1, static_cast<char>(c.code))),
              std::string(c.code == 0 ? "\x1b[2;6H" : c.utf8))
        << int(c.code);
    fixture.terminal.ExpectShows(fixture.screen, true);
  }
}

TEST(TerminalSinkTest, EveryByteWrittenShowsAsItsGlyph) {
  TerminalFixture fixture;
  for (int code = 0; code < 256; ++code) {
    if (code == 7 || code == 8 || code == 10 || code == 13) continue;
    fixture.Send(std::string(1, static_cast<char>(code)));
  }
  fixture.terminal.ExpectShows(fixture.screen, true);
  EXPECT_EQ(fixture.terminal.beeps, 0);
}

TEST(TerminalSinkTest, ABeepIsABellAndNothingElse) {
  TerminalFixture fixture;
  fixture.Send("ok");
  EXPECT_EQ(fixture.Send("\a"), "\a");
  EXPECT_EQ(fixture.terminal.beeps, 1);
}

TEST(TerminalSinkTest, TheTerminalFollowsTheScreenThroughEveryOperation) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "no colour");
    TerminalFixture fixture(colour);
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
      state = state * 1103515245u + 12345u;
      return (state >> 16) % range;
    };
    for (int step = 0; step < 1500; ++step) {
      const uint32_t kind = next(100);
      if (kind < 70) {
        fixture.screen.WriteChar(static_cast<uint8_t>(next(256)));
      } else if (kind < 78) {
        fixture.screen.SetTextColour(static_cast<uint8_t>(next(16)));
      } else if (kind < 84) {
        fixture.screen.SetBackground(static_cast<uint8_t>(next(8)));
      } else if (kind < 92) {
        fixture.screen.MoveCursor(static_cast<int>(next(82)), static_cast<int>(next(27)));
      } else if (kind < 99) {
        Put(fixture.screen, "\r\n\r\n\r\n");  // scrolls once the cursor is low
      } else {
        fixture.screen.ClearScreen();
      }
      fixture.terminal.Feed(fixture.output.Take());
      fixture.terminal.ExpectShows(fixture.screen, colour);
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (!colour) {
      EXPECT_EQ(fixture.terminal.sgrs, 0);
    }
  }
}

TEST(TerminalSinkTest, LeavingGivesTheTerminalBackOnAFreshLineBelowTheText) {
  struct Case {
    const char* name;
    int textRows;   // rows 1 to this hold text
    int cursorRow;  // where the cursor is at the end
    const char* tail;
  };
  const Case cases[] = {
      {"the cursor below the text", 3, 5, "\x1b[5;1H\n"},
      {"text below the cursor", 7, 2, "\x1b[7;1H\n"},
      {"the cursor on the last row of text", 4, 4, "\x1b[4;1H\n"},
      {"a full screen", 25, 25, "\x1b[25;1H\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture fixture;
    for (int row = 1; row <= c.textRows; ++row) {
      fixture.Move(10, row);
      fixture.Send("text");
    }
    fixture.Move(1, c.cursorRow);
    fixture.sink.Leave();
    EXPECT_EQ(fixture.output.Take(), std::string("\x1b[0m\x1b[?25h") + c.tail);
    fixture.sink.Leave();  // a second end adds nothing
    EXPECT_EQ(fixture.output.Take(), "");
  }
}

TEST(TerminalSinkTest, LeavingWithoutColourSendsNoSgr) {
  TerminalFixture fixture(false);
  fixture.Send("text\r\n");
  fixture.sink.Leave();
  EXPECT_EQ(fixture.output.Take(), "\x1b[?25h\x1b[2;1H\n");
}

TEST(TerminalSinkTest, NothingDrawnNothingToGiveBack) {
  Output output;
  TerminalSink sink(output.fd(), true);
  sink.Leave();
  EXPECT_EQ(output.Take(), "");
}

TEST(TerminalSinkTest, ARedrawClearsTheTerminalAndDrawsTheScreenAgain) {
  TerminalFixture fixture;
  fixture.screen.SetTextColour(14);
  fixture.Send("KOTIX 2.1\r\n");
  fixture.screen.SetBackground(1);
  fixture.Send("after the stop");
  fixture.sink.Leave();
  fixture.output.Take();
  // Meanwhile the shell wrote over everything.
  TerminalModel shell;
  shell.Feed("\x1b[0m$ fg\r\n");
  fixture.terminal = shell;
  fixture.sink.RequestRedraw();
  EXPECT_TRUE(fixture.sink.RedrawRequested());
  fixture.sink.Changed(fixture.screen);
  EXPECT_FALSE(fixture.sink.RedrawRequested());
  const std::string redrawn = fixture.output.Take();
  EXPECT_EQ(redrawn.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  fixture.terminal.Feed(redrawn);
  fixture.terminal.ExpectShows(fixture.screen, true);
  fixture.sink.Leave();  // given back again after the redraw
  EXPECT_EQ(fixture.output.Take(), "\x1b[0m\x1b[?25h\x1b[2;1H\n");
}

// The transcript of a screen written to a file.
struct TranscriptFixture {
  TranscriptFixture() : sink(output.fd()) { screen.SetSink(&sink); }
  std::string Send(std::string_view text) {
    Put(screen, text);
    return output.Take();
  }
  Output output;
  TranscriptOnDescriptor sink;
  Screen screen;
};

TEST(TranscriptSinkTest, WritesEachRowWhenTheCursorLeavesIt) {
  TranscriptFixture fixture;
  fixture.screen.ClearScreen();
  EXPECT_EQ(fixture.output.Take(), "");  // an untouched screen shows nothing yet
  fixture.screen.SetTextColour(11);
  EXPECT_EQ(fixture.Send("KOTIX 2.1 - Telegard to Frontdoor import utility"), "");
  EXPECT_EQ(fixture.Send("\r\n"), "KOTIX 2.1 - Telegard to Frontdoor import utility\n");
  fixture.screen.SetTextColour(7);
  EXPECT_EQ(fixture.Send("DOS 16-bit version   \r\n"), "DOS 16-bit version\n");
  EXPECT_EQ(fixture.Send(std::string(48, static_cast<char>(196)) + "\r\n\r\n"), [] {
    std::string rule;
    for (int i = 0; i < 48; ++i) rule += "\xE2\x94\x80";
    return rule + "\n\n";
  }());
  EXPECT_EQ(fixture.Send("Adding Joe #3 to lastcall.fd ... "), "");
  EXPECT_EQ(fixture.Send("done."), "");
  fixture.sink.Finish(fixture.screen);
  EXPECT_EQ(fixture.output.Take(), "Adding Joe #3 to lastcall.fd ... done.\n");
  fixture.sink.Finish(fixture.screen);  // the end comes once
  EXPECT_EQ(fixture.output.Take(), "");
}

TEST(TranscriptSinkTest, TheWrapAfterColumn80LeavesTheRow) {
  TranscriptFixture fixture;
  const std::string line(80, '=');
  EXPECT_EQ(fixture.Send(line), line + "\n");
  EXPECT_EQ(fixture.Send("next\r\n"), "next\n");
}

TEST(TranscriptSinkTest, AClearWritesThePendingRowsFirst) {
  TranscriptFixture fixture;
  fixture.Send("first\r\nsecond");
  fixture.screen.ClearScreen();
  EXPECT_EQ(fixture.output.Take(), "second\n");
  fixture.Send("after");
  fixture.screen.MoveCursor(1, 4);  // the cursor's row counts as shown
  fixture.sink.Finish(fixture.screen);
  EXPECT_EQ(fixture.output.Take(), "after\n\n\n\n");
}

TEST(TranscriptSinkTest, TheEndWritesDownToTheLastRowWithText) {
  TranscriptFixture fixture;
  fixture.screen.MoveCursor(1, 6);
  fixture.Send("low");
  fixture.screen.MoveCursor(1, 2);
  fixture.sink.Finish(fixture.screen);
  EXPECT_EQ(fixture.output.Take(), "\n\n\n\n\nlow\n");
}

TEST(TranscriptSinkTest, ScrollingWritesEveryLineOnce) {
  TranscriptFixture fixture;
  for (int line = 1; line <= 40; ++line) {
    const std::string text = "line " + std::to_string(line);
    EXPECT_EQ(fixture.Send(text + "\r\n"), text + "\n");
  }
  fixture.Send("last");
  fixture.sink.Finish(fixture.screen);
  EXPECT_EQ(fixture.output.Take(), "last\n");
}

TEST(TranscriptSinkTest, RowsAlreadyWrittenAreNeverWrittenAgain) {
  TranscriptFixture fixture;
  EXPECT_EQ(fixture.Send("menu\r\nitem\r\n"), "menu\nitem\n");
  fixture.screen.MoveCursor(1, 1);
  EXPECT_EQ(fixture.Send("MENU\r\n"), "");  // row 1 was written, row 2 too
  EXPECT_EQ(fixture.Send("\r\n"), "");
  EXPECT_EQ(fixture.Send("new\r\n"), "new\n");
  // A jump down leaves rows behind that were never written: they follow in place.
  fixture.screen.MoveCursor(1, 6);
  EXPECT_EQ(fixture.Send("six\r\n"), "\n\nsix\n");
}

TEST(TranscriptSinkTest, ScrollingAfterARewrittenRowKeepsTheCount) {
  TranscriptFixture fixture;
  for (int line = 1; line <= 24; ++line) fixture.Send("x\r\n");
  fixture.output.Take();
  fixture.Send("bottom");
  fixture.screen.MoveCursor(1, 3);
  fixture.Send("rewritten");
  fixture.screen.MoveCursor(7, 25);
  EXPECT_EQ(fixture.Send("\r\n"), "bottom\n");  // the scroll writes the bottom row once
  EXPECT_EQ(fixture.Send("then\r\n"), "then\n");
}

TEST(TranscriptSinkTest, HoldsNoEscapeSequenceNorControlByte) {
  TranscriptFixture fixture;
  std::string text;
  for (uint8_t colour = 0; colour < 16; ++colour) {
    fixture.screen.SetTextColour(colour);
    fixture.screen.SetBackground(colour & 7);
    text += fixture.Send("c");
  }
  text += fixture.Send("\a");
  std::string every;
  for (int code = 0; code < 256; ++code) {
    if (code != 7 && code != 8 && code != 10 && code != 13)
      every.push_back(static_cast<char>(code));
  }
  text += fixture.Send(every);
  fixture.sink.Finish(fixture.screen);
  text += fixture.output.Take();
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    ASSERT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte);
  }
  EXPECT_NE(text.find("\xE2\x86\x90"), std::string::npos);  // the escape cell's arrow
  EXPECT_EQ(text.substr(0, 16), "cccccccccccccccc");
}

}  // namespace
}  // namespace kotix
