// Turns the bytes that a terminal or a pipe sends into DOS key codes: plain
// characters, and 0 followed by a scan code for function and cursor keys.
#pragma once

#include <array>
#include <cstdint>

namespace kotix {

// Where the decoder takes its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0 to 255), or -1 when no byte comes: the input has ended,
  // or, when `shortWait` is set, nothing arrived within a short wait (the
  // decoder asks so only after an escape byte, to tell the Escape key from the
  // start of a sequence).
  virtual int Next(bool shortWait) = 0;
};

struct KeyPress {
  // The input ended before a key began.
  bool ended = false;
  // Ctrl-C typed on a terminal: the break key.
  bool breakKey = false;
  // The key codes: none for input that is no key (consumed whole), one for a
  // character, two (0 and the scan code) for an extended key.
  int count = 0;
  std::array<uint8_t, 2> codes{};
};

// Reads key presses one at a time. It keeps state between keys: a byte that
// followed an escape without starting a sequence is the start of the next key.
class KeyDecoder {
 public:
  // Reads the bytes of one key press. `terminal` says whether they come from a
  // terminal (where byte 3 is the break key) or from a pipe or file.
  KeyPress Decode(ByteSource& source, bool terminal);

 private:
  // A byte already read that begins the next key, or -1.
  int pending_ = -1;
};

}  // namespace kotix
