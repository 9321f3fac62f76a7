// The line input field: the drawn field, the keys it takes, and the text.
#include "console/edit_field.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace kotix {
namespace {

using testing::FakePlatform;

class EditFieldTest : public ::testing::Test {
 protected:
  std::optional<std::string> Edit(std::string_view keys, uint8_t width = 10) {
    platform.TypeKeys(keys);
    return EditField(platform, width, 5, 3, 15, 0, '.');
  }
  // Row 3 from column 5 as characters, and one hex digit of colour per cell.
  std::string FieldText(int width = 10) const { return platform.Row(3).substr(4, width); }
  std::string FieldColours(int width = 10) const {
    std::string colours;
    for (int column = 5; column < 5 + width; ++column) {
      colours.push_back("0123456789ABCDEF"[platform.CellAt(column, 3).foreground]);
    }
    return colours;
  }
  FakePlatform platform;
};

TEST_F(EditFieldTest, EnterAtOnceGivesAnEmptyTextInADrawnField) {
  EXPECT_EQ(Edit("\r"), "");
  EXPECT_EQ(FieldText(), "..........");
  EXPECT_EQ(FieldColours(), "0000000000");
  EXPECT_EQ(platform.Row(3).size(), 14u);  // nothing beyond the field
  EXPECT_EQ(platform.CursorColumn(), 5);
  EXPECT_EQ(platform.CursorRow(), 3);
  EXPECT_EQ(platform.GetScreen().TextColour(), 15);
}

TEST_F(EditFieldTest, TabEndsLikeEnterWithTheTextTyped) {
  EXPECT_EQ(Edit("C:\\FD\tmore"), "C:\\FD");
  EXPECT_EQ(platform.KeysLeft(), 4u);
  EXPECT_EQ(FieldText(), "C:\\FD.....");
  EXPECT_EQ(FieldColours(), "FFFFF00000");
  EXPECT_EQ(platform.CursorColumn(), 10);
}

TEST_F(EditFieldTest, BackspaceFreesTheCellAgain) {
  EXPECT_EQ(Edit("abc\b"), std::nullopt);  // the input ended inside the field
  EXPECT_EQ(FieldText(), "ab........");
  EXPECT_EQ(FieldColours(), "FF00000000");
  EXPECT_EQ(platform.CursorColumn(), 7);  // on the freed cell
  EXPECT_EQ(platform.GetScreen().TextColour(), 15);

  platform.TypeKeys("\b\b\bz\r");  // one Backspace too many does nothing
  EXPECT_EQ(EditField(platform, 10, 5, 3, 15, 0, '.'), "z");
}

TEST_F(EditFieldTest, TheFieldHoldsAtMostWidthCharacters) {
  std::string keys(56, 'k');
  keys += "\bZY\r";
  std::optional<std::string> text = Edit(keys, 55);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string(54, 'k') + "Z");
  EXPECT_EQ(platform.CursorColumn(), 60);  // the 55th cell is the last taken
}

TEST_F(EditFieldTest, ControlAndHighKeysAndExtendedPairsAreDropped) {
  std::string keys = "a";
  for (int key : {27, 1, 7, 10, 11, 12, 14, 31, 127, 128, 142, 255}) keys.push_back(char(key));
  keys += std::string("\0\x48", 2);  // Up: 0 and the scan code 72, which would be an H
  keys += std::string("\0\x3B", 2);  // F1: 0 and 59, which would be a ;
  keys += "b\r";
  EXPECT_EQ(Edit(keys), "ab");
  EXPECT_EQ(FieldText(), "ab........");
}

TEST_F(EditFieldTest, WidthZeroDrawsNothingAndTakesNothing) {
  EXPECT_EQ(Edit("abc\r", 0), "");
  EXPECT_EQ(platform.Row(3), "");
}

}  // namespace
}  // namespace kotix
