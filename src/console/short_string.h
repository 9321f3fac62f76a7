// ShortString[N]: a length byte and N bytes of 8-bit text, as the records on
// disk hold them. Assigning writes the length and the characters only, so the
// bytes after the text keep what the buffer held before.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kotix {

template <size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  static constexpr size_t kCapacity = N;
  static constexpr size_t kSize = N + 1;  // bytes on disk

  std::array<uint8_t, N + 1> bytes{};

  // The length byte as stored, which a damaged file may set above N.
  uint8_t StoredLength() const { return bytes[0]; }
  // The length of the text; a stored length above N counts as N, so nothing
  // is ever read outside the field.
  size_t Length() const { return std::min<size_t>(bytes[0], N); }
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + 1), Length());
  }
  void Assign(std::string_view text) {
    size_t length = std::min(text.size(), N);
    bytes[0] = static_cast<uint8_t>(length);
    std::memcpy(bytes.data() + 1, text.data(), length);
  }

  void Load(std::span<const uint8_t> from) { std::copy_n(from.begin(), kSize, bytes.begin()); }
  void Store(std::span<uint8_t> to) const { std::copy_n(bytes.begin(), kSize, to.begin()); }
};

}  // namespace kotix
