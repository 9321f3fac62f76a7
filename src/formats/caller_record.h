// One call in Telegard's laston.dat, and the call as the import hands it to
// the three Frontdoor outputs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/short_string.h"
#include "formats/bytes.h"

namespace kotix {

// 145 bytes; the spans the program does not use are not kept.
struct CallerRecord {
  static constexpr size_t kSize = 145;
  // Offsets of the fields.
  static constexpr size_t kRealName = 4;
  static constexpr size_t kHandle = 41;
  static constexpr size_t kFromText = 78;
  static constexpr size_t kLogonTime = 113;
  static constexpr size_t kLogoffTime = 121;
  static constexpr size_t kCopiedValue1 = 129;
  static constexpr size_t kCopiedValue2 = 133;

  ShortString<36> RealName;
  ShortString<36> Handle;
  ShortString<34> FromText;
  int32_t LogonTime = 0;
  int32_t LogoffTime = 0;
  uint32_t CopiedValue1 = 0;
  uint32_t CopiedValue2 = 0;

  static CallerRecord Decode(std::span<const uint8_t, kSize> bytes);
};

// The logon time of a record as read, without decoding the rest. Inline: the
// scan of the caller file asks it of every record.
inline int32_t LogonTimeOf(std::span<const uint8_t> record) {
  return static_cast<int32_t>(GetLong(record, CallerRecord::kLogonTime));
}

// The call's length in seconds, modulo 65536.
uint16_t OnlineSeconds(const CallerRecord& caller);

// What the output steps are given about the imported call.
struct ImportedCall {
  CallerRecord caller;
  std::string DisplayName;  // at most 23 characters
  int32_t CallerNumber = 0;
};

// "|07Adding |15<name> |07#<number>" and the tail that names the target.
std::string AddingText(const ImportedCall& call, std::string_view tail);

}  // namespace kotix
