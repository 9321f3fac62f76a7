// Frontdoor's inbound.his: one record per inbound call, to which the import
// appends the call dated by its end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// Told before the step writes anything: how many whole records the file held
// when the step read it, and whether the step makes the file anew. The import
// keeps it, so that a run cut short can be finished.
using HistoryStart = std::function<void(uint64_t recordsRead, bool madeAnew)>;

// Appends the call to inbound.his in `frontdoorPath` (which ends in a
// backslash). `history` is the run's history buffer: the string tails of the
// new record keep what the file's last record held there. The record goes
// where the file ends when it is written, after whatever the mailer appended
// since the step read the file.
void AppendHistory(Platform& platform, HistoryRecord& history, const ImportedCall& call,
                   std::string_view frontdoorPath, const HistoryStart& beforeWriting = {});

// How far the history step of a run that was cut short got: what its
// HistoryStart was told, if it was told anything.
struct HistoryProgress {
  bool begun = false;
  uint64_t recordsRead = 0;
  bool madeAnew = false;
};

// Finishes the history step of a run that was cut short, without a word on
// the console: the call's record is appended as the step would have, unless
// the step already wrote it (among the records from `recordsRead` on).
// `beforeWriting` is told where this begins when `progress` did not say.
void CompleteHistory(Platform& platform, const ImportedCall& call, std::string_view frontdoorPath,
                     const HistoryProgress& progress, const HistoryStart& beforeWriting = {});

}  // namespace kotix
