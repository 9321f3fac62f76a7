// Frontdoor's inbound.his: one record per inbound call, to which the import
// appends the call dated by its end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/short_string.h"
#include "formats/caller_record.h"
#include "time/calendar.h"

namespace kotix {

class Platform;

// 102 bytes.
struct HistoryRecord {
  static constexpr size_t kSize = 102;

  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  std::array<uint16_t, 4> ClearedWords{};
  ShortString<30> UserName;
  ShortString<37> FromText;
  uint8_t MarkByte = 0;
  uint16_t OnlineSeconds = 0;
  uint32_t CopiedValue1 = 0;
  uint32_t CopiedValue2 = 0;
  uint16_t TrailingWord = 0;

  static HistoryRecord Decode(std::span<const uint8_t, kSize> bytes);
  std::array<uint8_t, kSize> Encode() const;
  // The six calendar fields.
  void SetCalendar(const CalendarTime& time);
};

// Appends the call to inbound.his in `frontdoorPath` (which ends in a
// backslash). `history` is the run's history buffer: the string tails of the
// new record keep what the file's last record held there.
void AppendHistory(Platform& platform, HistoryRecord& history, const ImportedCall& call,
                   std::string_view frontdoorPath);

}  // namespace kotix
