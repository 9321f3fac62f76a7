// The colour-code writer: see colour_writer.h.
#include "console/colour_writer.h"

#include <algorithm>

#include "platform/platform.h"

namespace kotix {
namespace {

constexpr size_t kMaxText = 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void ApplyColour(Platform& platform, int32_t number) {
  if (number >= 1 && number <= 15) {
    platform.SetTextColour(static_cast<uint8_t>(number));
  } else if (number >= 16 && number <= 23) {
    platform.SetBackground(static_cast<uint8_t>(number - 16));
  }
}

}  // namespace

int32_t TextToInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return 0;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    int digit = HexDigit(text[at]);
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    if (value > INT32_MAX) return 0;  // out of range reads as no number
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void WriteColour(Platform& platform, std::string_view text) {
  text = text.substr(0, kMaxText);
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != '|') {
      platform.WriteChar(static_cast<uint8_t>(text[p]));
      ++p;
      continue;
    }
    ++p;
    if (p < text.size()) ApplyColour(platform, TextToInteger(text.substr(p, 2)));
    p += 2;
  }
}

void WriteColourLine(Platform& platform, std::string_view text) {
  // The line end joins the text before the cut, so a text of 254 characters
  // or more loses some or all of it. Put together on the stack: every message
  // of the run comes here.
  text = text.substr(0, kMaxText);
  char line[kMaxText + 2];
  std::copy(text.begin(), text.end(), line);
  line[text.size()] = '\r';
  line[text.size() + 1] = '\n';
  WriteColour(platform, std::string_view(line, text.size() + 2).substr(0, kMaxText));
}

}  // namespace kotix
