// The colour-code writer: what lands in the screen cells, and in which colour.
#include "console/colour_writer.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace kotix {
namespace {

using testing::FakePlatform;

// Row 1 as characters and as one hex digit of foreground colour per cell.
struct Painted {
  std::string text;
  std::string colours;
};

Painted PaintedRow(const FakePlatform& platform, int row = 1) {
  Painted painted{platform.Row(row), ""};
  for (size_t column = 1; column <= painted.text.size(); ++column) {
    painted.colours.push_back("0123456789ABCDEF"[platform.CellAt(column, row).foreground]);
  }
  return painted;
}

TEST(TextToIntegerTest, ReadsCodesAsThePlatformDoes) {
  const struct {
    std::string_view text;
    int32_t value;
  } cases[] = {
      {"07", 7},  {" 7", 7}, {"7 ", 0}, {"+7", 7},  {"$F", 15},  {"$f", 15},
      {"-1", -1}, {"9", 9},  {"", 0},   {"  ", 0},  {"7x", 0},   {"$", 0},
      {"+", 0},   {"$G", 0}, {"1A", 0}, {"23", 23}, {"\r\n", 0}, {"|0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(WriteColourTest, CodesChangeColoursAndAreNeverWritten) {
  const struct {
    std::string_view text;
    std::string_view shown;
    std::string_view colours;
    uint8_t foreground;
    uint8_t background;
  } cases[] = {
      {"|07Verifing |15KOTIX |07config file...", "Verifing KOTIX config file...",
       "777777777FFFFFF77777777777777", 7, 0},
      {"", "", "", 7, 0},
      {"ab|", "ab", "77", 7, 0},        // a bar at the end changes nothing
      {"ab|9", "ab", "77", 9, 0},       // a single digit at the end applies
      {"|7xab", "ab", "77", 7, 0},      // 7 and x form no number; the x is eaten
      {"|00ab", "ab", "77", 7, 0},      // black cannot be chosen
      {"|15a|24b", "ab", "FF", 15, 0},  // 24 is no colour
      {"|16a", "a", "7", 7, 0},
      {"|23a", "a", "7", 7, 7},
      {"a||15b", "a5b", "777", 7, 0},  // the second bar and 1 are the code
      {"|$Fx|+9y| 3z", "xyz", "F93", 3, 0},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    WriteColour(platform, c.text);
    Painted row = PaintedRow(platform);
    EXPECT_EQ(row.text, c.shown) << c.text;
    EXPECT_EQ(row.colours, c.colours) << c.text;
    EXPECT_EQ(platform.GetScreen().TextColour(), c.foreground) << c.text;
    EXPECT_EQ(platform.GetScreen().Background(), c.background) << c.text;
  }
}

TEST(WriteColourTest, BackgroundCodesColourTheCellsWritten) {
  FakePlatform platform;
  WriteColour(platform, "|20|14a|16b");
  EXPECT_EQ(platform.CellAt(1, 1).background, 4);
  EXPECT_EQ(platform.CellAt(1, 1).foreground, 14);
  EXPECT_EQ(platform.CellAt(2, 1).background, 0);
}

TEST(WriteColourTest, ColourCarriesOverToTheNextCall) {
  FakePlatform platform;
  WriteColour(platform, "|11a");
  WriteColour(platform, "b");
  EXPECT_EQ(PaintedRow(platform).colours, "BB");
}

TEST(WriteColourLineTest, LineEndsWithinTheTextLimit) {
  const struct {
    std::string text;
    int column;  // where the cursor stands afterwards
    int row;
  } cases[] = {
      {"", 1, 2},
      {"abc", 1, 2},
      {"abc|", 4, 1},                  // CR and LF are the bar's code
      {"abc|9", 4, 2},                 // 9 and CR form no number; the LF is written
      {std::string(253, 'x'), 1, 5},   // 253 characters: CR LF kept
      {std::string(254, 'x'), 1, 4},   // the CR kept, the LF lost
      {std::string(255, 'x'), 16, 4},  // no line end at all
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    WriteColourLine(platform, c.text);
    EXPECT_EQ(platform.CursorRow(), c.row) << c.text.size();
    EXPECT_EQ(platform.CursorColumn(), c.column) << c.text.size();
  }
}

TEST(WriteColourTest, LongTextIsCutAt255AndWrittenOnce) {
  FakePlatform platform;
  WriteColour(platform, std::string(300, 'y'));
  // 255 characters fill three rows of 80 and 15 cells of the fourth.
  EXPECT_EQ(platform.Row(4), std::string(15, 'y'));
  EXPECT_EQ(platform.Row(5), "");
  EXPECT_EQ(platform.CursorColumn(), 16);
}

}  // namespace
}  // namespace kotix
