// The one-line input field of the settings editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kotix {

class Platform;

// Draws an empty field of `Width` fill characters at (`Column`, `Row`) and
// reads keys until Enter or Tab; returns the typed text, or nothing when the
// input ended first.
std::optional<std::string> EditField(Platform& platform, uint8_t Width, uint8_t Column, uint8_t Row,
                                     uint8_t TextColour, uint8_t FillColour, char FillChar);

}  // namespace kotix
