// Fuzzes the colour-code writer: any text, with any colour codes, written on
// the screen of a fake platform, must leave the cursor and the colours in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/colour_writer.h"
#include "support/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kotix::testing::FakePlatform platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input in pieces of up to 255 characters, as the program's texts are,
  // alternately without and with a line end.
  bool line = false;
  for (size_t at = 0; at < input.size(); at += 255, line = !line) {
    const std::string_view piece = input.substr(at, 255);
    if (line) {
      kotix::WriteColourLine(platform, piece);
    } else {
      kotix::WriteColour(platform, piece);
    }
    kotix::TextToInteger(piece.substr(0, 8));
  }
  const int column = platform.CursorColumn();
  const int row = platform.CursorRow();
  if (column < 1 || column > kotix::kScreenColumns || row < 1 || row > kotix::kScreenRows) {
    __builtin_trap();
  }
  for (int r = 1; r <= kotix::kScreenRows; ++r) {
    for (int c = 1; c <= kotix::kScreenColumns; ++c) {
      const kotix::Cell& cell = platform.CellAt(c, r);
      if (cell.foreground > 15 || cell.background > 7) __builtin_trap();
    }
  }
  return 0;
}
