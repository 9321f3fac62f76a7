// The record of an import under way. It is written into Frontdoor's directory,
// under the lock between runs, before the import's first output, kept up to
// date as the steps begin, and removed after the last output, so that a run
// cut short at any point can be finished by the next one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "console/short_string.h"
#include "formats/caller_record.h"
#include "formats/history.h"
#include "formats/last_call.h"
#include "formats/log_entry.h"
#include "platform/files.h"

namespace kotix {

class Platform;

// The file's name in Frontdoor's directory.
inline constexpr std::string_view kRunRecordName = "kotix.run";

// 211 bytes.
struct RunRecord {
  static constexpr size_t kSize = 211;

  // The outputs the run was to write.
  uint8_t AddToLastCall = 0;
  uint8_t AddToHistory = 0;
  uint8_t AddToLog = 0;
  // The call: the caller's record as laston.dat held it, and how it was shown.
  std::array<uint8_t, CallerRecord::kSize> Caller{};
  ShortString<23> DisplayName;
  int32_t CallerNumber = 0;
  // A check of record 0 of lastcall.fd as the run read it (LastCallCheck).
  uint32_t LastCallBefore = 0;
  // Where the history and log steps began, once they did.
  HistoryProgress History;
  std::optional<uint64_t> LogStart;

  std::array<uint8_t, kSize> Encode() const;
  // Nothing when the bytes are not a whole record of this kind.
  static std::optional<RunRecord> Decode(std::span<const uint8_t, kSize> bytes);
  ImportedCall Call() const;
};

// A check of a record's bytes.
uint32_t LastCallCheck(std::span<const uint8_t> bytes);

// The record's file while the run writes its outputs. It is made when the
// first output is about to be written, so a run that writes nothing leaves no
// trace, and a disk too full for it stops the run before any output.
class RunJournal {
 public:
  // `frontdoorPath` ends in a backslash.
  RunJournal(std::string_view frontdoorPath, const RunRecord& record);
  RunRecord& Record() { return record_; }
  // Writes the record as it is now, before a step writes its output.
  void Write(Platform& platform);
  // Takes up the record that a run cut short left, to write it again in place.
  void Resume(Platform& platform);
  // For the history and log steps: where they begin, written into the record
  // before they write.
  HistoryStart HistoryNote(Platform& platform);
  LogStart LogNote(Platform& platform);
  // Every output is written: the record, if made, goes.
  void End(Platform& platform);

 private:
  RecordFile file_;
  std::string name_;
  RunRecord record_;
};

// When Frontdoor's directory holds the record of a run that was cut short,
// finishes that run's outputs, saying so in one line on the console, removes
// the record and returns it. The settings' paths end in a backslash.
std::optional<RunRecord> FinishEarlierRun(Platform& platform, const ConfigRecord& config);

// Whether the run record is of this call, shown under this name.
bool IsRunOf(const RunRecord& record, std::span<const uint8_t> caller, std::string_view name);

}  // namespace kotix
