// Small text, path and probe functions that the whole program shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kotix {

class Platform;

// True (1) for a false (0) argument, false (0) for any other byte.
uint8_t Toggle(uint8_t value);
// The path ending in a backslash; an empty path gives a single backslash.
std::string AddBackslash(std::string_view path);
std::string RepeatChar(char character, uint8_t count);
std::string_view YesNo(uint8_t value);
// Only the letters A to Z change.
std::string LowerCase(std::string_view text);
std::string IntToText(int32_t value);

// Whether the path names a directory; never fails.
bool DirectoryExists(Platform& platform, std::string_view path);
// Whether a directory search finds the name (which may hold wildcards) with
// the build's attribute mask; never fails.
bool FileExists(Platform& platform, std::string_view name);

}  // namespace kotix
