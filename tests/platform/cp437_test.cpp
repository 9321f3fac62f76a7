// Code page 437 glyphs and the reverse lookup used for typed UTF-8 characters.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kotix {
namespace {

// The single code point of a glyph's UTF-8 text, or -1 when it is not exactly
// one well-formed character.
int64_t OnlyCodePoint(std::string_view text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() != length) return -1;
  int64_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return -1;
    point = (point << 6) | (byte & 0x3F);
  }
  return point;
}

TEST(Cp437GlyphTest, ShowsTheDosCharacters) {
  // The last few are neighbours that look alike and are easily swapped.
  const struct {
    uint8_t code;
    std::string_view glyph;
  } cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {7, "•"},   {10, "◙"},  {13, "♪"},  {20, "¶"},
      {21, "§"},  {27, "←"},  {31, "▼"},  {32, " "},  {'A', "A"}, {'~', "~"}, {127, "⌂"},
      {128, "Ç"}, {130, "é"}, {155, "¢"}, {158, "₧"}, {159, "ƒ"}, {169, "⌐"}, {176, "░"},
      {179, "│"}, {196, "─"}, {201, "╔"}, {205, "═"}, {219, "█"}, {224, "α"}, {225, "ß"},
      {230, "µ"}, {238, "ε"}, {249, "∙"}, {250, "·"}, {252, "ⁿ"}, {254, "■"}, {255, "\u00A0"},
      {182, "╢"}, {183, "╖"}, {184, "╕"}, {212, "╘"}, {213, "╒"}, {244, "⌠"}, {245, "⌡"},
      {242, "≥"}, {243, "≤"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << "code " << int{c.code};
  }
}

TEST(Cp437GlyphTest, EveryGlyphIsOneVisibleCharacter) {
  for (int code = 0; code < 256; ++code) {
    const int64_t point = OnlyCodePoint(Cp437Glyph(static_cast<uint8_t>(code)));
    EXPECT_GE(point, 0x20) << "code " << code;
    EXPECT_NE(point, 0x7F) << "code " << code;
    EXPECT_FALSE(point >= 0x80 && point < 0xA0) << "code " << code;
  }
}

TEST(Cp437FromUnicodeTest, EveryCodeComesBackFromItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    const int64_t point = OnlyCodePoint(Cp437Glyph(static_cast<uint8_t>(code)));
    ASSERT_GE(point, 0) << "code " << code;
    EXPECT_EQ(Cp437FromUnicode(static_cast<char32_t>(point)), code) << "code " << code;
  }
}

TEST(Cp437FromUnicodeTest, CharactersOutsideTheCodePageHaveNoCode) {
  const char32_t missing[] = {
      0x0000, 0x0001, 0x0003, 0x000A, 0x001B, 0x007F, 0x0080,  0x009F,   0x00A4,
      0x00C0, 0x03B2, 0x20AC, 0x2211, 0xFFFD, 0xFFFF, 0x1F600, 0x10FFFF, 0x110000,
  };
  for (char32_t point : missing) {
    EXPECT_EQ(Cp437FromUnicode(point), -1) << "U+" << std::hex << static_cast<uint32_t>(point);
  }
  EXPECT_EQ(Cp437FromUnicode(U' '), 32);
  EXPECT_EQ(Cp437FromUnicode(U'\u00A0'), 255);
}

}  // namespace
}  // namespace kotix
