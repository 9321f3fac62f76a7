// The full-screen settings editor: a menu of the seven settings, each change
// saved at once.
#pragma once

namespace kotix {

class Platform;

// Loads or creates "kotix.dat", runs the menu until q (or until the input
// ends), and ends the process: through `onLeave` when one is given, otherwise
// with exit code 0.
[[noreturn]] void EditSettings(Platform& platform, void (*onLeave)(Platform&) = nullptr);

}  // namespace kotix
