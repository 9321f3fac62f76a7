// The history record and the history step.
#include "formats/history.h"

#include <string>

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "formats/bytes.h"
#include "platform/platform.h"
#include "time/calendar.h"

namespace kotix {
namespace {

constexpr size_t kCalendar = 0;
constexpr size_t kClearedWords = 12;
constexpr size_t kUserName = 20;
constexpr size_t kFromText = 51;
constexpr size_t kMarkByte = 89;
constexpr size_t kOnlineSeconds = 90;
constexpr size_t kCopiedValue1 = 92;
constexpr size_t kCopiedValue2 = 96;
constexpr size_t kTrailingWord = 100;

// Reads the file to its end, leaving its last record in `history`. Going
// straight to the last whole record leaves the same record in the buffer as
// reading them all, and an incomplete record after it still fails its read.
void ReadToEnd(Platform& platform, RecordFile& file, HistoryRecord& history) {
  std::array<uint8_t, HistoryRecord::kSize> bytes;
  uint64_t count = platform.RecordCount(file);
  if (count > 1) platform.SeekRecord(file, count - 1);
  while (!platform.AtEndOfFile(file)) {
    platform.ReadRecord(file, bytes);
    history = HistoryRecord::Decode(bytes);
  }
}

// A history file that Frontdoor starts anew begins with a record that holds
// only the time it was made.
void WriteCreationRecord(Platform& platform, RecordFile& file) {
  HistoryRecord created;
  created.SetCalendar(UnixToCalendar(platform, static_cast<int32_t>(platform.CurrentUnixTime())));
  platform.WriteRecord(file, created.Encode());
}

// Sets every field of the call's record but the string tails.
void FillRecord(Platform& platform, HistoryRecord& history, const ImportedCall& call) {
  history.SetCalendar(UnixToCalendar(platform, call.caller.LogoffTime));
  history.ClearedWords.fill(0);
  history.UserName.Assign("USER: " + call.DisplayName);
  history.FromText.Assign(call.caller.FromText.Text());
  history.MarkByte = 1;
  history.OnlineSeconds = OnlineSeconds(call.caller);
  history.CopiedValue1 = call.caller.CopiedValue1;
  history.CopiedValue2 = call.caller.CopiedValue2;
  history.TrailingWord = 0;
}

// Writes the record where the file ends now: records that the mailer appended
// while the run was busy elsewhere stay before it.
void WriteAtEnd(Platform& platform, RecordFile& file, const HistoryRecord& history) {
  platform.SeekRecord(file, platform.RecordCount(file));
  platform.WriteRecord(file, history.Encode());
}

// Whether a record from `first` on is the call's own: one that filling in the
// call leaves exactly as it is.
bool HoldsCall(Platform& platform, RecordFile& file, uint64_t first, const ImportedCall& call) {
  std::array<uint8_t, HistoryRecord::kSize> bytes;
  platform.SeekRecord(file, first);
  while (!platform.AtEndOfFile(file)) {
    platform.ReadRecord(file, bytes);
    HistoryRecord record = HistoryRecord::Decode(bytes);
    FillRecord(platform, record, call);
    if (record.Encode() == bytes) return true;
  }
  return false;
}

}  // namespace

void HistoryRecord::SetCalendar(const CalendarTime& time) {
  Year = time.Year;
  Month = time.Month;
  Day = time.Day;
  Hour = time.Hour;
  Minute = time.Minute;
  Second = time.Second;
}

HistoryRecord HistoryRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  HistoryRecord record;
  record.Year = GetWord(bytes, kCalendar);
  record.Month = GetWord(bytes, kCalendar + 2);
  record.Day = GetWord(bytes, kCalendar + 4);
  record.Hour = GetWord(bytes, kCalendar + 6);
  record.Minute = GetWord(bytes, kCalendar + 8);
  record.Second = GetWord(bytes, kCalendar + 10);
  for (size_t i = 0; i < record.ClearedWords.size(); ++i) {
    record.ClearedWords[i] = GetWord(bytes, kClearedWords + 2 * i);
  }
  record.UserName.Load(bytes.subspan(kUserName));
  record.FromText.Load(bytes.subspan(kFromText));
  record.MarkByte = bytes[kMarkByte];
  record.OnlineSeconds = GetWord(bytes, kOnlineSeconds);
  record.CopiedValue1 = GetLong(bytes, kCopiedValue1);
  record.CopiedValue2 = GetLong(bytes, kCopiedValue2);
  record.TrailingWord = GetWord(bytes, kTrailingWord);
  return record;
}

std::array<uint8_t, HistoryRecord::kSize> HistoryRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  const uint16_t calendar[] = {Year, Month, Day, Hour, Minute, Second};
  for (size_t i = 0; i < 6; ++i) PutWord(bytes, kCalendar + 2 * i, calendar[i]);
  for (size_t i = 0; i < ClearedWords.size(); ++i) {
    PutWord(bytes, kClearedWords + 2 * i, ClearedWords[i]);
  }
  UserName.Store(std::span(bytes).subspan(kUserName));
  FromText.Store(std::span(bytes).subspan(kFromText));
  bytes[kMarkByte] = MarkByte;
  PutWord(bytes, kOnlineSeconds, OnlineSeconds);
  PutLong(bytes, kCopiedValue1, CopiedValue1);
  PutLong(bytes, kCopiedValue2, CopiedValue2);
  PutWord(bytes, kTrailingWord, TrailingWord);
  return bytes;
}

void AppendHistory(Platform& platform, HistoryRecord& history, const ImportedCall& call,
                   std::string_view frontdoorPath, const HistoryStart& beforeWriting) {
  WriteColour(platform, "|07Reading Frontdoor |15history |07data files...");
  const std::string name = std::string(frontdoorPath) + "inbound.his";
  RecordFile file;
  const bool found = FileExists(platform, name);
  if (found) {
    platform.OpenRecordFile(file, name, HistoryRecord::kSize);
    ReadToEnd(platform, file, history);
    WriteColourLine(platform, "|07done");
  } else {
    WriteColourLine(platform, "|15not found!");
    if (beforeWriting) beforeWriting(0, true);
    platform.CreateRecordFile(file, name, HistoryRecord::kSize);
    WriteCreationRecord(platform, file);
  }

  WriteColour(platform, AddingText(call, " |07into fd history..."));
  // The records the step read: the position is still at their end.
  if (found && beforeWriting) beforeWriting(file.Position(), false);
  FillRecord(platform, history, call);
  WriteAtEnd(platform, file, history);
  WriteColourLine(platform, "done");
  platform.CloseFile(file);
}

void CompleteHistory(Platform& platform, const ImportedCall& call, std::string_view frontdoorPath,
                     const HistoryProgress& progress, const HistoryStart& beforeWriting) {
  const std::string name = std::string(frontdoorPath) + "inbound.his";
  RecordFile file;
  HistoryRecord history;
  if (!FileExists(platform, name)) {
    if (beforeWriting) beforeWriting(0, true);
    platform.CreateRecordFile(file, name, HistoryRecord::kSize);
    WriteCreationRecord(platform, file);
  } else {
    platform.OpenRecordFile(file, name, HistoryRecord::kSize);
    if (progress.begun && progress.madeAnew && platform.RecordCount(file) == 0) {
      // Made by the earlier run, which ended before its first record.
      WriteCreationRecord(platform, file);
    } else {
      if (progress.begun && HoldsCall(platform, file, progress.recordsRead, call)) {
        platform.CloseFile(file);
        return;
      }
      ReadToEnd(platform, file, history);
      if (!progress.begun && beforeWriting) beforeWriting(file.Position(), false);
    }
  }
  FillRecord(platform, history, call);
  WriteAtEnd(platform, file, history);
  platform.CloseFile(file);
}

}  // namespace kotix
