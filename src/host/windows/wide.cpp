// UTF-8 and UTF-16 for the Windows host: see wide.h.
#include "host/windows/wide.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/cp437.h"

namespace kotix {
namespace {

std::wstring FromUtf8(std::string_view text, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), count);
  return wide;
}

// The C streams of every program on this host write their bytes as they are:
// a line ends in a line feed alone, as on every other host, not in the CR LF
// that the runtime's text mode would make of it.
[[maybe_unused]] const bool kBinaryStreams = [] {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

std::wstring Wide(std::string_view text) {
  std::wstring wide = FromUtf8(text, MB_ERR_INVALID_CHARS);
  if (!wide.empty() || text.empty()) return wide;
  std::string glyphs;
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if (code < 0x80) {
      glyphs.push_back(c);
    } else {
      glyphs.append(Cp437Glyph(code));
    }
  }
  return FromUtf8(glyphs, 0);
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string narrow(static_cast<size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
  return narrow;
}

}  // namespace kotix
