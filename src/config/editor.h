// The full-screen settings editor: a menu of the seven settings, each change
// saved at once.
#pragma once

namespace kotix {

class Platform;

// Loads or creates "kotix.dat", runs the menu until q (or until the input
// ends), and ends the process.
[[noreturn]] void EditSettings(Platform& platform);

}  // namespace kotix
