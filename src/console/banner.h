// The banner at the top of every screen the program shows.
#pragma once

namespace kotix {

class Platform;

// Clears the screen and writes the banner on rows 1 to 6; the next output
// begins on row 7.
void ShowBanner(Platform& platform);

}  // namespace kotix
