// Code page 437, the character set of the DOS screen, to and from Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace kotix {

// The UTF-8 text of the glyph that the screen shows for a code page 437 code.
// Every code has a glyph: 0 shows as a blank, 1 to 31 as the DOS symbols
// (1 is U+263A), 127 as U+2302, 255 as U+00A0. Never a control character.
std::string_view Cp437Glyph(uint8_t code);

// The code page 437 code whose glyph is the Unicode code point, or -1 when the
// code page has no such character. Codes 1 to 255 each have exactly one code
// point; U+0020 gives 32.
int Cp437FromUnicode(char32_t codePoint);

}  // namespace kotix
