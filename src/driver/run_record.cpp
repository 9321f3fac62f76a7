// The record of an import under way: see run_record.h.
#include "driver/run_record.h"

#include <algorithm>

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "formats/bytes.h"
#include "formats/log_entry.h"
#include "platform/platform.h"

namespace kotix {
namespace {

constexpr std::string_view kMark = "KOTIXRUN";
constexpr uint8_t kVersion = 1;

constexpr size_t kMarkAt = 0;
constexpr size_t kVersionAt = 8;
constexpr size_t kSwitches = 9;
constexpr size_t kCaller = 12;
constexpr size_t kDisplayName = 157;
constexpr size_t kCallerNumber = 181;
constexpr size_t kLastCallBefore = 185;
constexpr size_t kHistoryState = 189;
constexpr size_t kHistoryRecordsRead = 190;
constexpr size_t kLogState = 198;
constexpr size_t kLogStart = 199;
constexpr size_t kCheck = 207;

// The history step: not begun, begun on the file it read, or making the file anew.
constexpr uint8_t kNotBegun = 0;
constexpr uint8_t kFileRead = 1;
constexpr uint8_t kMadeAnew = 2;

void PutQuad(std::span<uint8_t> bytes, size_t at, uint64_t value) {
  PutLong(bytes, at, static_cast<uint32_t>(value));
  PutLong(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t GetQuad(std::span<const uint8_t> bytes, size_t at) {
  return GetLong(bytes, at) | uint64_t{GetLong(bytes, at + 4)} << 32;
}

// FNV-1a: a record that was not written whole, or not by kotix, is not taken
// for one; record 0 of lastcall.fd is known again without keeping all of it.
uint32_t Fnv1a(std::span<const uint8_t> bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

uint32_t CheckOf(std::span<const uint8_t> bytes) { return Fnv1a(bytes.first(kCheck)); }

std::string RecordName(std::string_view frontdoorPath) {
  return std::string(frontdoorPath) + std::string(kRunRecordName);
}

// Record 0 of lastcall.fd gets the call unless it already holds it, or holds
// what another program wrote since the earlier run read it.
void FinishLastCall(Platform& platform, std::string_view frontdoorPath, const RunRecord& record,
                    const ImportedCall& call) {
  RecordFile file;
  platform.OpenRecordFile(file, std::string(frontdoorPath) + "lastcall.fd", LastCallRecord::kSize);
  std::array<uint8_t, LastCallRecord::kSize> now;
  platform.ReadRecord(file, now);
  LastCallRecord lastCall = LastCallRecord::Decode(now);
  EnterCall(lastCall, call);
  const auto entered = lastCall.Encode();
  if (entered != now && LastCallCheck(now) == record.LastCallBefore) {
    platform.SeekRecord(file, 0);
    platform.WriteRecord(file, entered);
  }
  platform.CloseFile(file);
}

}  // namespace

uint32_t LastCallCheck(std::span<const uint8_t> bytes) { return Fnv1a(bytes); }

std::array<uint8_t, RunRecord::kSize> RunRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  std::copy(kMark.begin(), kMark.end(), bytes.begin() + kMarkAt);
  bytes[kVersionAt] = kVersion;
  bytes[kSwitches] = AddToLastCall;
  bytes[kSwitches + 1] = AddToHistory;
  bytes[kSwitches + 2] = AddToLog;
  std::copy(Caller.begin(), Caller.end(), bytes.begin() + kCaller);
  DisplayName.Store(std::span(bytes).subspan(kDisplayName));
  PutLong(bytes, kCallerNumber, static_cast<uint32_t>(CallerNumber));
  PutLong(bytes, kLastCallBefore, LastCallBefore);
  bytes[kHistoryState] = !History.begun ? kNotBegun : History.madeAnew ? kMadeAnew : kFileRead;
  PutQuad(bytes, kHistoryRecordsRead, History.recordsRead);
  bytes[kLogState] = LogStart ? 1 : 0;
  PutQuad(bytes, kLogStart, LogStart.value_or(0));
  PutLong(bytes, kCheck, CheckOf(bytes));
  return bytes;
}

std::optional<RunRecord> RunRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  if (!std::equal(kMark.begin(), kMark.end(), bytes.begin() + kMarkAt) ||
      bytes[kVersionAt] != kVersion || GetLong(bytes, kCheck) != CheckOf(bytes) ||
      bytes[kHistoryState] > kMadeAnew || bytes[kLogState] > 1) {
    return std::nullopt;
  }
  RunRecord record;
  record.AddToLastCall = bytes[kSwitches];
  record.AddToHistory = bytes[kSwitches + 1];
  record.AddToLog = bytes[kSwitches + 2];
  std::copy_n(bytes.begin() + kCaller, record.Caller.size(), record.Caller.begin());
  record.DisplayName.Load(bytes.subspan(kDisplayName));
  record.CallerNumber = static_cast<int32_t>(GetLong(bytes, kCallerNumber));
  record.LastCallBefore = GetLong(bytes, kLastCallBefore);
  record.History.begun = bytes[kHistoryState] != kNotBegun;
  record.History.madeAnew = bytes[kHistoryState] == kMadeAnew;
  record.History.recordsRead = GetQuad(bytes, kHistoryRecordsRead);
  if (bytes[kLogState] != 0) record.LogStart = GetQuad(bytes, kLogStart);
  return record;
}

ImportedCall RunRecord::Call() const {
  ImportedCall call;
  call.caller = CallerRecord::Decode(Caller);
  call.DisplayName = DisplayName.Text();
  call.CallerNumber = CallerNumber;
  return call;
}

RunJournal::RunJournal(std::string_view frontdoorPath, const RunRecord& record)
    : name_(RecordName(frontdoorPath)), record_(record) {}

void RunJournal::Write(Platform& platform) {
  const Platform::OwnNames own(platform);
  if (file_.IsOpen()) {
    platform.SeekRecord(file_, 0);
  } else {
    platform.CreateRecordFile(file_, name_, RunRecord::kSize);
  }
  platform.WriteRecord(file_, record_.Encode());
}

void RunJournal::Resume(Platform& platform) {
  const Platform::OwnNames own(platform);
  platform.OpenRecordFile(file_, name_, RunRecord::kSize);
}

HistoryStart RunJournal::HistoryNote(Platform& platform) {
  return [this, &platform](uint64_t recordsRead, bool madeAnew) {
    record_.History = {true, recordsRead, madeAnew};
    Write(platform);
  };
}

LogStart RunJournal::LogNote(Platform& platform) {
  return [this, &platform](uint64_t offset) {
    record_.LogStart = offset;
    Write(platform);
  };
}

void RunJournal::End(Platform& platform) {
  if (!file_.IsOpen()) return;
  const Platform::OwnNames own(platform);
  platform.CloseFile(file_);
  platform.RemoveFile(name_);
}

bool IsRunOf(const RunRecord& record, std::span<const uint8_t> caller, std::string_view name) {
  return std::equal(caller.begin(), caller.end(), record.Caller.begin(), record.Caller.end()) &&
         record.DisplayName.Text() == name;
}

std::optional<RunRecord> FinishEarlierRun(Platform& platform, const ConfigRecord& config) {
  const std::string frontdoorPath = config.FrontdoorPath.Text();
  const std::string name = RecordName(frontdoorPath);
  std::optional<RunRecord> earlier;
  {
    // Looked for every run, so only as kotix spells it: a Frontdoor folder
    // of many entries is not listed for it.
    const Platform::OwnNames own(platform);
    if ((platform.GetAttributes(name) & kArchive) == 0) return std::nullopt;
    RecordFile file;
    platform.OpenRecordFile(file, name, RunRecord::kSize);
    if (platform.RecordCount(file) > 0) {
      std::array<uint8_t, RunRecord::kSize> bytes;
      platform.ReadRecord(file, bytes);
      earlier = RunRecord::Decode(bytes);
    }
    platform.CloseFile(file);
  }
  // A run cut short before its record was whole had written no output yet.
  if (!earlier) {
    const Platform::OwnNames own(platform);
    platform.RemoveFile(name);
    return std::nullopt;
  }
  const ImportedCall call = earlier->Call();
  WriteColour(platform, "|07Finishing an earlier run for |15" + call.DisplayName + " |07#" +
                            IntToText(call.CallerNumber) + "...");
  // This run may be cut short too: where its steps begin is kept in the
  // record as the steps of the earlier run kept it.
  RunJournal journal(frontdoorPath, *earlier);
  journal.Resume(platform);
  if (earlier->AddToLastCall != 0) FinishLastCall(platform, frontdoorPath, *earlier, call);
  if (earlier->AddToHistory != 0) {
    CompleteHistory(platform, call, frontdoorPath, earlier->History, journal.HistoryNote(platform));
  }
  if (earlier->AddToLog != 0) {
    CompleteLogEntry(platform, call, config.LogFilePath.Text(), earlier->LogStart,
                     journal.LogNote(platform));
  }
  journal.End(platform);
  WriteColourLine(platform, "done");
  return earlier;
}

}  // namespace kotix
