// The writer through which every message reaches the console: texts carry
// their colours as codes of a bar and two characters ("|07", "|15").
#pragma once

#include <cstdint>
#include <string_view>

namespace kotix {

class Platform;

// The platform's text-to-integer reading of a colour code's characters:
// leading blanks, an optional sign, decimal digits or $ and hex digits, and
// nothing after them; anything else is 0.
int32_t TextToInteger(std::string_view text);

// Writes `text` (at most 255 characters), turning colour codes into colour
// changes; no line end.
void WriteColour(Platform& platform, std::string_view text);
// The same with CR LF added, within the 255 characters.
void WriteColourLine(Platform& platform, std::string_view text);

}  // namespace kotix
