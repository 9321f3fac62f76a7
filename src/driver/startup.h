// The program's entry: banner, environment check, the settings probe and the
// dispatch to the editor, the help screen or the import run.
#pragma once

namespace kotix {

class Platform;

// Returns only when TELEGARD and FD are both set; otherwise says so and ends.
void CheckEnvironment(Platform& platform);

// Runs the program on `platform`; every path ends the process.
[[noreturn]] void RunProgram(Platform& platform);

}  // namespace kotix
