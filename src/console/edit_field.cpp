// The line input field: see edit_field.h.
#include "console/edit_field.h"

#include "platform/platform.h"

namespace kotix {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;

bool IsIgnoredKey(uint8_t key) {
  return (key >= 1 && key <= 7) || (key >= 10 && key <= 12) || (key >= 14 && key <= 31) ||
         key >= 127;
}

}  // namespace

std::optional<std::string> EditField(Platform& platform, uint8_t Width, uint8_t Column, uint8_t Row,
                                     uint8_t TextColour, uint8_t FillColour, char FillChar) {
  platform.MoveCursor(Column, Row);
  platform.SetTextColour(FillColour);
  for (int i = 0; i < Width; ++i) platform.WriteChar(static_cast<uint8_t>(FillChar));
  for (int i = 0; i < Width; ++i) platform.WriteChar(kBackspace);
  platform.SetTextColour(TextColour);

  std::string text;
  for (;;) {
    std::optional<uint8_t> key = platform.GetKey();
    if (!key) return std::nullopt;
    if (*key == kEnter || *key == kTab) return text;
    if (*key == 0) {
      // An extended key: its scan code is no text, so the pair is dropped whole.
      if (!platform.GetKey()) return std::nullopt;
      continue;
    }
    if (*key == kBackspace) {
      if (text.empty()) continue;
      text.pop_back();
      platform.WriteChar(kBackspace);
      platform.SetTextColour(FillColour);
      platform.WriteChar(static_cast<uint8_t>(FillChar));
      platform.SetTextColour(TextColour);
      platform.WriteChar(kBackspace);
      continue;
    }
    if (text.size() < Width && !IsIgnoredKey(*key)) {
      text.push_back(static_cast<char>(*key));
      platform.WriteChar(*key);
    }
  }
}

}  // namespace kotix
