// The import run: see import.h.
#include "driver/import.h"

#include <algorithm>
#include <limits>
#include <string>

#include "config/settings.h"
#include "console/colour_writer.h"
#include "console/helpers.h"
#include "driver/run_record.h"
#include "formats/history.h"
#include "formats/last_call.h"
#include "formats/log_entry.h"
#include "platform/platform.h"
#include "time/calendar.h"

namespace kotix {
namespace {

constexpr size_t kDisplayNameLength = 23;

// The import adds the backslash in memory only; the settings file keeps the
// path as it was typed.
void EndWithBackslash(ShortString<80>& path) { path.Assign(AddBackslash(path.Text())); }

}  // namespace

int32_t ScanCallers(Platform& platform, RecordFile& callers,
                    std::array<uint8_t, CallerRecord::kSize>& last) {
  // The zone and today's date are read once for the whole scan: the zone
  // cannot change while the program runs, and a scan that ends after midnight
  // counts as one that ran a moment later.
  const int8_t hours = TimeZoneHours(platform);
  const uint16_t today = TodayDayOfMonth(platform);
  // The calls are kept in the order they came, so a record mostly falls on the
  // same local day as the one before: the Unix time at which the last day met
  // starts is kept, and the calendar is asked only for a record outside that
  // day. No day is met before the first record.
  int64_t dayStart = std::numeric_limits<int64_t>::min() / 2;
  uint64_t todays = 0;
  uint64_t dayIsToday = 0;
  // Each record is looked at where the read-ahead holds it, a run of them at a
  // time, so that stepping from one to the next is a pointer's step; only the
  // last one is copied out.
  const size_t size = callers.RecordSize();
  std::span<const uint8_t> records;
  do {
    records = platform.NextRecords(callers);
    for (size_t at = 0; at < records.size(); at += size) {
      const int32_t logon = LogonTimeOf(records.subspan(at, size));
      // One comparison for both ends of the day: before its start wraps.
      if (static_cast<uint64_t>(logon - dayStart) >= uint64_t{SecondsPerDay}) {
        const CalendarTime calendar = ShiftedCalendar(logon, hours);
        dayStart = int64_t{logon} - (int64_t{calendar.Hour} * SecondsPerHour +
                                     calendar.Minute * SecondsPerMinute + calendar.Second);
        dayIsToday = calendar.Day == today ? 1 : 0;
      }
      todays += dayIsToday;
    }
  } while (!platform.AtEndOfFile(callers));
  std::copy_n(records.end() - size, last.size(), last.begin());
  // The count as the build keeps it: in 16 bits the DOS build's wraps around.
  const auto nextCallerNumber = platform.Build().NextCallerNumber;
  int32_t count = 0;
  for (uint64_t i = 0; i < todays; ++i) count = nextCallerNumber(count);
  return count;
}

void RunImport(Platform& platform) {
  WarnOfUnknownZone(platform);
  ConfigRecord config;
  ReadSettings(platform, config);
  VerifySettings(platform, config);
  EndWithBackslash(config.FrontdoorPath);
  EndWithBackslash(config.TelegardDataPath);

  const std::string lastCallName = config.FrontdoorPath.Text() + "lastcall.fd";
  const std::string callerName = config.TelegardDataPath.Text() + "laston.dat";
  // Two nodes may log off at once: the lock is had before anything is read, so
  // a run that waited reads the newest caller and what the run before it wrote.
  if (!platform.HoldLock(lastCallName)) {
    WriteColourLine(platform, "|15lastcall.fd |07is locked by another run!");
    platform.ExitProcess(1);
  }
  const std::optional<RunRecord> finished = FinishEarlierRun(platform, config);

  RecordFile callers;
  RecordFile lastCallFile;
  platform.OpenRecordFileForReading(callers, callerName, CallerRecord::kSize);
  platform.OpenRecordFile(lastCallFile, lastCallName, LastCallRecord::kSize);

  WriteColour(platform, "|07Reading |15Telegard |07data files...");
  RunRecord run;
  ImportedCall call;
  call.CallerNumber = ScanCallers(platform, callers, run.Caller);
  WriteColourLine(platform, "done");

  WriteColour(platform, "|07Reading |15Frontdoor |07data files...");
  platform.OpenRecordFile(lastCallFile, lastCallName, LastCallRecord::kSize);
  std::array<uint8_t, LastCallRecord::kSize> lastCallBytes;
  platform.ReadRecord(lastCallFile, lastCallBytes);
  LastCallRecord lastCall = LastCallRecord::Decode(lastCallBytes);
  WriteColourLine(platform, "done");
  platform.CloseFile(callers);

  call.caller = CallerRecord::Decode(run.Caller);
  const auto& name = config.UseRealNames != 0 ? call.caller.RealName : call.caller.Handle;
  call.DisplayName = name.Text().substr(0, kDisplayNameLength);

  // Before each step writes, the run is recorded as far as it got, so that
  // whatever ends it early, the next run can finish it.
  run.AddToLastCall = config.AddToLastCall;
  run.AddToHistory = config.AddToHistory;
  run.AddToLog = config.AddToLog;
  run.DisplayName.Assign(call.DisplayName);
  run.CallerNumber = call.CallerNumber;
  run.LastCallBefore = LastCallCheck(lastCallBytes);
  RunJournal journal(config.FrontdoorPath.Text(), run);

  // A call that was just finished is entered, even when the mailer has
  // written record 0 of lastcall.fd since the run that was cut short.
  const bool enteredJustNow =
      finished && finished->AddToLastCall != 0 && IsRunOf(*finished, run.Caller, call.DisplayName);
  if (config.AddToLastCall != 0) {
    UpdateLastCall(platform, lastCallFile, lastCall, call, enteredJustNow,
                   [&] { journal.Write(platform); });
  }
  if (config.AddToHistory != 0) {
    HistoryRecord history;
    AppendHistory(platform, history, call, config.FrontdoorPath.Text(),
                  journal.HistoryNote(platform));
  }
  if (config.AddToLog != 0) {
    AppendLogEntry(platform, call, config.LogFilePath.Text(), journal.LogNote(platform));
  }
  journal.End(platform);
  platform.ExitProcess(0);
}

}  // namespace kotix
