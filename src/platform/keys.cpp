// The key decoder: terminal and pipe bytes to the key codes a DOS program
// reads, including the xterm, VT220 and Linux console forms of cursor and
// function keys.
#include "platform/keys.h"

#include <string_view>

#include "platform/cp437.h"

namespace kotix {
namespace {

constexpr int kEscape = 27;

KeyPress Nothing() { return KeyPress{}; }

KeyPress Character(int code) {
  KeyPress key;
  key.count = 1;
  key.codes[0] = static_cast<uint8_t>(code);
  return key;
}

KeyPress Extended(int scanCode) {
  KeyPress key;
  key.count = 2;
  key.codes[1] = static_cast<uint8_t>(scanCode);
  return key;
}

// The parameter and intermediate bytes of a control sequence and its final
// byte. Only short parameter strings name keys, so a longer one is just
// remembered as too long rather than stored.
struct Sequence {
  bool complete = false;
  bool tooLong = false;
  char text[4] = {};
  size_t length = 0;
  int final = 0;

  std::string_view Parameters() const { return std::string_view(text, length); }
  bool Plain() const { return length == 0 && !tooLong; }
};

bool InSequence(int byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinal(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// Reads the rest of a sequence up to its final byte. When the input stops
// inside it the sequence is cut short. A byte that cannot belong to a
// sequence (an escape, a control, a non-ASCII byte) ends it as broken and is
// kept as the start of the next key, so that the key typed after a mangled
// sequence is not lost with it.
Sequence ReadSequence(ByteSource& source, int& pending) {
  Sequence sequence;
  for (;;) {
    const int byte = source.Next(true);
    if (byte < 0) return sequence;
    if (IsFinal(byte)) {
      sequence.complete = true;
      sequence.final = byte;
      return sequence;
    }
    if (!InSequence(byte)) {
      pending = byte;
      return sequence;
    }
    if (sequence.length < sizeof sequence.text) {
      sequence.text[sequence.length++] = static_cast<char>(byte);
    } else {
      sequence.tooLong = true;
    }
  }
}

// Scan codes of the letter forms shared by ESC [ and ESC O, 0 when none.
int LetterKey(int final) {
  switch (final) {
    case 'A':
      return 72;  // Up
    case 'B':
      return 80;  // Down
    case 'C':
      return 77;  // Right
    case 'D':
      return 75;  // Left
    case 'H':
      return 71;  // Home
    case 'F':
      return 79;  // End
    default:
      return 0;
  }
}

// The VT220 forms ESC [ n ~; xterm uses the same numbers.
int TildeKey(std::string_view number) {
  static constexpr struct {
    std::string_view number;
    int scanCode;
  } kKeys[] = {
      {"1", 71},  {"7", 71},  {"4", 79},  {"8", 79},  {"5", 73},   {"6", 81},   {"2", 82},
      {"3", 83},  {"11", 59}, {"12", 60}, {"13", 61}, {"14", 62},  {"15", 63},  {"17", 64},
      {"18", 65}, {"19", 66}, {"20", 67}, {"21", 68}, {"23", 133}, {"24", 134},
  };
  for (const auto& key : kKeys) {
    if (key.number == number) return key.scanCode;
  }
  return 0;
}

KeyPress ScanOrNothing(int scanCode) { return scanCode != 0 ? Extended(scanCode) : Nothing(); }

KeyPress DecodeCsi(ByteSource& source, int& pending) {
  const Sequence sequence = ReadSequence(source, pending);
  if (!sequence.complete) return Nothing();
  if (sequence.final == '[' && sequence.Plain()) {
    // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
    const int letter = source.Next(true);
    if (letter >= 'A' && letter <= 'E') return Extended(59 + (letter - 'A'));
    if (letter >= 0 && !IsFinal(letter) && !InSequence(letter)) pending = letter;
    return Nothing();
  }
  if (sequence.final == '~' && !sequence.tooLong) {
    return ScanOrNothing(TildeKey(sequence.Parameters()));
  }
  // A letter with parameters carries modifiers (ESC [ 1 ; 5 A is Ctrl-Up),
  // which a DOS key code cannot express.
  if (sequence.Plain()) return ScanOrNothing(LetterKey(sequence.final));
  return Nothing();
}

KeyPress DecodeSs3(ByteSource& source, int& pending) {
  const Sequence sequence = ReadSequence(source, pending);
  if (!sequence.complete || !sequence.Plain()) return Nothing();
  if (sequence.final >= 'P' && sequence.final <= 'S') {
    return Extended(59 + (sequence.final - 'P'));  // F1 to F4
  }
  return ScanOrNothing(LetterKey(sequence.final));
}

KeyPress DecodeUtf8(int lead, ByteSource& source, bool terminal, int& pending);

KeyPress DecodeEscape(ByteSource& source, bool terminal, int& pending) {
  // Only a byte that follows at once belongs to a sequence; after a pause
  // the escape was the Escape key.
  const int next = source.Next(true);
  if (next < 0) return Character(kEscape);
  if (next == '[') return DecodeCsi(source, pending);
  if (next == 'O') return DecodeSs3(source, pending);
  // A second escape begins a key of its own, and the break key stays the
  // break key; any other character that follows at once is an Alt or Meta
  // chord, which no DOS key code expresses: consumed whole, a UTF-8
  // character with all its bytes.
  if (next == kEscape || (next == 3 && terminal)) {
    pending = next;
    return Character(kEscape);
  }
  if (next >= 0x80) DecodeUtf8(next, source, terminal, pending);
  return Nothing();
}

// One UTF-8 character from its lead byte. Overlong forms, surrogates and
// points beyond U+10FFFF are refused by narrowing the range of the second
// byte. A byte that does not fit is kept as the start of the next key.
KeyPress DecodeUtf8(int lead, ByteSource& source, bool terminal, int& pending) {
  int continuations = 0;
  char32_t point = 0;
  int low = 0x80;
  int high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Nothing();  // a stray continuation byte or one never used by UTF-8
  }
  for (int i = 0; i < continuations; ++i) {
    // On a terminal the bytes of one character arrive together; waiting only
    // briefly keeps a lone byte from a non-UTF-8 terminal from holding a key.
    const int byte = source.Next(terminal);
    if (byte < 0) return Nothing();
    if (byte < low || byte > high) {
      pending = byte;
      return Nothing();
    }
    point = (point << 6) | static_cast<char32_t>(byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  const int code = Cp437FromUnicode(point);
  return code >= 0 ? Character(code) : Nothing();
}

}  // namespace

KeyPress KeyDecoder::Decode(ByteSource& source, bool terminal) {
  int byte = pending_;
  pending_ = -1;
  if (byte < 0) {
    byte = source.Next(false);
    if (byte < 0) {
      KeyPress end;
      end.ended = true;
      return end;
    }
  }
  if (byte == kEscape) return DecodeEscape(source, terminal, pending_);
  if (byte >= 0x80) return DecodeUtf8(byte, source, terminal, pending_);
  switch (byte) {
    case 0:
      return Nothing();
    case 10:
    case 13:
      return Character(13);
    case 8:
    case 127:
      return Character(8);
    case 3:
      if (terminal) {
        KeyPress breakKey;
        breakKey.breakKey = true;
        return breakKey;
      }
      return Character(3);
    default:
      // Control bytes stay as they are: DOS gives Ctrl-A to Ctrl-Z as 1 to 26.
      return Character(byte);
  }
}

}  // namespace kotix
