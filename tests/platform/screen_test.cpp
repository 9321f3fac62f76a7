// The 80x25 screen model: writing, wrapping, scrolling, the control
// characters, clearing, cursor moves, and what its sink is told and when.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kotix {
namespace {

std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(screen.At(column, row).character));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Put(Screen& screen, std::string_view text) {
  for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
}

// Writes down each event with what the screen held at that moment, so that a
// test can see that a row is announced before it moves away.
class EventLog : public ScreenSink {
 public:
  void CursorLeftRow(const Screen& screen, int row) override {
    events.push_back("left " + std::to_string(row) + " '" + RowText(screen, row) + "'");
  }
  void BeforeScroll(const Screen& screen) override {
    events.push_back("scroll, top '" + RowText(screen, 1) + "'");
  }
  void BeforeClear(const Screen& screen) override {
    events.push_back("clear, top '" + RowText(screen, 1) + "'");
  }
  void Beep() override { events.push_back("beep"); }
  void Changed(const Screen&) override { ++changes; }

  std::vector<std::string> events;
  int changes = 0;
};

TEST(ScreenTest, StartsBlankInLightGreyOnBlackWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.TextColour(), 7);
  EXPECT_EQ(screen.Background(), 0);
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_FALSE(screen.RowHasText(row)) << row;
}

TEST(ScreenTest, WritesInTheCurrentColoursAndChangesOneHalfAtATime) {
  Screen screen;
  screen.SetTextColour(14);
  screen.SetBackground(1);
  screen.WriteChar('A');
  screen.SetTextColour(3);  // the background stays
  screen.WriteChar('B');
  screen.SetBackground(4);  // the text colour stays
  screen.WriteChar('C');
  EXPECT_EQ(screen.At(1, 1), (Cell{'A', 14, 1}));
  EXPECT_EQ(screen.At(2, 1), (Cell{'B', 3, 1}));
  EXPECT_EQ(screen.At(3, 1), (Cell{'C', 3, 4}));
  EXPECT_EQ(screen.CursorColumn(), 4);
}

TEST(ScreenTest, WrapsAfterColumn80OntoTheNextRow) {
  Screen screen;
  EventLog log;
  screen.SetSink(&log);
  Put(screen, std::string(79, 'x'));
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_TRUE(log.events.empty());
  screen.WriteChar('y');  // the 80th column: the cursor goes on at once
  EXPECT_EQ(screen.At(80, 1).character, 'y');
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 2);
  screen.WriteChar('z');
  EXPECT_EQ(screen.At(1, 2).character, 'z');
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 1 '" + std::string(79, 'x') + "y'"}));
}

TEST(ScreenTest, ScrollsUpBelowRow25AndBlanksTheNewRowInTheCurrentColours) {
  Screen screen;
  EventLog log;
  screen.SetSink(&log);
  for (int row = 1; row <= kScreenRows; ++row) {
    Put(screen, "row " + std::to_string(row));
    if (row < kScreenRows) Put(screen, "\r\n");
  }
  log.events.clear();
  screen.SetBackground(2);
  Put(screen, "\r\n");
  EXPECT_EQ(log.events, (std::vector<std::string>{"scroll, top 'row 1'"}));
  EXPECT_EQ(RowText(screen, 1), "row 2");
  EXPECT_EQ(RowText(screen, 24), "row 25");
  EXPECT_EQ(RowText(screen, 25), "");
  EXPECT_EQ(screen.At(40, 25), (Cell{' ', 7, 2}));
  EXPECT_EQ(screen.At(40, 24), (Cell{' ', 7, 0}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(ScreenTest, TheLastCellOfTheScreenWrapsWithAScroll) {
  Screen screen;
  screen.MoveCursor(80, 25);
  screen.WriteChar('Q');
  EXPECT_EQ(screen.At(80, 24).character, 'Q');
  EXPECT_FALSE(screen.RowHasText(25));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(ScreenTest, ControlCharactersMoveTheCursorAndWriteNothing) {
  struct Case {
    const char* name;
    int column, row;
    uint8_t character;
    int wantColumn, wantRow;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"CR goes to column 1", 30, 4, 13, 1, 4, {}},
      {"LF goes one row down, same column", 30, 4, 10, 30, 5, {"left 4 'abc'"}},
      {"BS goes one column left", 30, 4, 8, 29, 4, {}},
      {"BS at column 1 stays", 1, 4, 8, 1, 4, {}},
      {"BEL beeps", 30, 4, 7, 30, 4, {"beep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.MoveCursor(1, 4);
    Put(screen, "abc");
    screen.MoveCursor(c.column, c.row);
    EventLog log;
    screen.SetSink(&log);
    screen.WriteChar(c.character);
    EXPECT_EQ(screen.CursorColumn(), c.wantColumn);
    EXPECT_EQ(screen.CursorRow(), c.wantRow);
    EXPECT_EQ(RowText(screen, 4), "abc");  // nothing erased, nothing written
    EXPECT_FALSE(screen.RowHasText(5));
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(log.changes, 1);
  }
}

TEST(ScreenTest, BackspaceThenWriteOverwritesTheCharacterBefore) {
  Screen screen;
  Put(screen, "abc\bX");
  EXPECT_EQ(RowText(screen, 1), "abX");
  EXPECT_EQ(screen.CursorColumn(), 4);
}

TEST(ScreenTest, OtherControlBytesAreCharactersOnTheScreen) {
  Screen screen;
  for (uint8_t code : {0, 1, 9, 12, 26, 27, 127, 255}) screen.WriteChar(code);
  const uint8_t expected[] = {0, 1, 9, 12, 26, 27, 127, 255};
  for (int column = 1; column <= 8; ++column) {
    EXPECT_EQ(screen.At(column, 1).character, expected[column - 1]) << column;
  }
  EXPECT_EQ(screen.CursorColumn(), 9);
}

TEST(ScreenTest, ClearBlanksInTheCurrentColoursAndHomesTheCursor) {
  Screen screen;
  EventLog log;
  screen.SetSink(&log);
  Put(screen, "banner\r\nline");
  screen.SetTextColour(14);
  screen.SetBackground(1);
  screen.ClearScreen();
  EXPECT_EQ(log.events.back(), "clear, top 'banner'");
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 14, 1})) << column << "," << row;
    }
  }
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(ScreenTest, CursorMovesAreKeptOnTheScreen) {
  struct Case {
    int column, row, wantColumn, wantRow;
  };
  const Case cases[] = {
      {0, 0, 1, 1},     {-5, 30, 1, 25},  {81, 26, 80, 25},
      {80, 25, 80, 25}, {40, 12, 40, 12}, {1000, -1000, 80, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.MoveCursor(c.column, c.row);
    EXPECT_EQ(screen.CursorColumn(), c.wantColumn) << c.column << "," << c.row;
    EXPECT_EQ(screen.CursorRow(), c.wantRow) << c.column << "," << c.row;
  }
}

TEST(ScreenTest, ColoursOutOfRangeKeepTheirLowBits) {
  Screen screen;
  screen.SetTextColour(0x1B);
  screen.SetBackground(0x0E);
  EXPECT_EQ(screen.TextColour(), 11);
  EXPECT_EQ(screen.Background(), 6);
}

}  // namespace
}  // namespace kotix
