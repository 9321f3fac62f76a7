// Text, path and probe helpers: see helpers.h.
#include "console/helpers.h"

#include "platform/platform.h"

namespace kotix {
namespace {
constexpr size_t kMaxText = 255;
}

uint8_t Toggle(uint8_t value) { return value == 0 ? 1 : 0; }

std::string AddBackslash(std::string_view path) {
  std::string result(path.substr(0, kMaxText));
  if (!result.empty() && result.back() == '\\') return result;
  result.push_back('\\');
  return result.substr(0, kMaxText);
}

std::string RepeatChar(char character, uint8_t count) { return std::string(count, character); }

std::string_view YesNo(uint8_t value) { return value != 0 ? "Yes" : "No"; }

std::string LowerCase(std::string_view text) {
  std::string result(text.substr(0, kMaxText));
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return result;
}

std::string IntToText(int32_t value) { return std::to_string(value); }

bool DirectoryExists(Platform& platform, std::string_view path) {
  const size_t limit = platform.Build().directoryProbeLimit;
  std::string name(path.substr(0, limit));
  if (!name.empty() && name.back() == '\\') name.pop_back();
  name += "\\.";
  name.resize(std::min(name.size(), limit));
  return (platform.GetAttributes(name) & kDirectory) != 0;
}

bool FileExists(Platform& platform, std::string_view name) {
  return platform.FindFirstEntry(name.substr(0, kMaxText), platform.Build().fileProbeMask);
}

}  // namespace kotix
