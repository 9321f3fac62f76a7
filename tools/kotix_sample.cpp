// kotix-sample: writes a small Telegard and Frontdoor tree of made-up callers,
// so that kotix can be tried (and tested) without a BBS of one's own.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "formats/bytes.h"
#include "formats/caller_record.h"
#include "formats/history.h"
#include "formats/last_call.h"
#include "time/calendar.h"

namespace kotix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Usage: kotix-sample DIR [--add-caller]\n"
    "\n"
    "Writes a demo BBS tree of made-up callers into DIR:\n"
    "  DIR/kotix.dat              all steps on, handles, paths C:\\TG\\DATA, C:\\FD, "
    "C:\\FD\\FD.LOG\n"
    "  DIR/c/TG/DATA/LASTON.DAT   five callers, the last one logged off a few minutes ago\n"
    "  DIR/c/FD/LASTCALL.FD       the call before it, as an earlier import left it\n"
    "  DIR/c/FD/INBOUND.HIS       three earlier calls\n"
    "  DIR/c/FD/FD.LOG            the mailer's log of those calls\n"
    "Run kotix in DIR with KOTIX_DRIVE_C=DIR/c TELEGARD=C:\\TG FD=C:\\FD.\n"
    "\n"
    "  --add-caller   append one more caller, who logged off just now, to the\n"
    "                 LASTON.DAT of an existing tree, so that the next run of\n"
    "                 kotix has a new call to import\n";

struct Caller {
  std::string_view handle;
  std::string_view realName;
  std::string_view from;
  int32_t logon = 0;
  int32_t logoff = 0;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
};

// The tree's callers, oldest first; the times are set when the tree is made.
std::array<Caller, 5> BaseCallers() {
  return {{
      {"Dial Tone", "Martin Kessler", "Bremen, Germany", 0, 0, 28800, 412},
      {"Byte Bandit", "Susan Holloway", "Tacoma, WA", 0, 0, 14400, 97},
      {"Grey Fox", "Pieter de Vries", "Utrecht, NL", 0, 0, 33600, 1288},
      {"Static", "Laura Bennett", "Portland, OR", 0, 0, 28800, 35},
      {"Copper Wire", "Tom Achterberg", "Springfield, IL", 0, 0, 19200, 661},
  }};
}

// Callers that --add-caller appends in turn.
constexpr std::array<Caller, 4> kLaterCallers{{
    {"Night Shift", "Anna Lindqvist", "Uppsala, Sweden", 0, 0, 33600, 203},
    {"Modem Max", "Max Ortega", "El Paso, TX", 0, 0, 28800, 58},
    {"Lantern", "Kate Morrow", "Leeds, UK", 0, 0, 14400, 840},
    {"Sysop", "Erik Vandermeer", "Local console", 0, 0, 0, 1},
}};

const fs::path kCallersFile = "c/TG/DATA/LASTON.DAT";
const fs::path kLastCallFile = "c/FD/LASTCALL.FD";
const fs::path kHistoryFile = "c/FD/INBOUND.HIS";
const fs::path kLogFile = "c/FD/FD.LOG";

// Telegard's record of one call, field by field at its offsets; the spans
// kotix does not read stay zero.
std::array<uint8_t, CallerRecord::kSize> CallerBytes(const Caller& caller) {
  std::array<uint8_t, CallerRecord::kSize> bytes{};
  const std::span<uint8_t> out(bytes);
  ShortString<36> realName;
  realName.Assign(caller.realName);
  realName.Store(out.subspan(CallerRecord::kRealName));
  ShortString<36> handle;
  handle.Assign(caller.handle);
  handle.Store(out.subspan(CallerRecord::kHandle));
  ShortString<34> from;
  from.Assign(caller.from);
  from.Store(out.subspan(CallerRecord::kFromText));
  PutLong(out, CallerRecord::kLogonTime, static_cast<uint32_t>(caller.logon));
  PutLong(out, CallerRecord::kLogoffTime, static_cast<uint32_t>(caller.logoff));
  PutLong(out, CallerRecord::kCopiedValue1, caller.value1);
  PutLong(out, CallerRecord::kCopiedValue2, caller.value2);
  return bytes;
}

// What an earlier run of kotix made of a call, without its leftovers in the
// string tails.
std::string UserName(const Caller& caller) {
  return "USER: " + std::string(caller.handle.substr(0, 23));
}

uint16_t OnlineSecondsOf(const Caller& caller) {
  return static_cast<uint16_t>(static_cast<uint32_t>(caller.logoff) -
                               static_cast<uint32_t>(caller.logon));
}

HistoryRecord HistoryOf(const Caller& caller, int8_t zoneHours) {
  HistoryRecord record;
  record.SetCalendar(ShiftedCalendar(caller.logoff, zoneHours));
  record.UserName.Assign(UserName(caller));
  record.FromText.Assign(caller.from);
  record.MarkByte = 1;
  record.OnlineSeconds = OnlineSecondsOf(caller);
  record.CopiedValue1 = caller.value1;
  record.CopiedValue2 = caller.value2;
  return record;
}

std::tm LocalTime(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

// The Unix time of a local wall-clock time `daysAgo` days before today.
int32_t LocalClock(int64_t now, int daysAgo, int hour, int minute, int second) {
  std::tm local = LocalTime(now);
  local.tm_mday -= daysAgo;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&local));
}

std::string Clock(int64_t time, const char* format) {
  const std::tm local = LocalTime(time);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

// Sets the times of the five callers: three on the days before today, two
// today, the last of them gone a few minutes ago. However early in the day the
// tree is made, both of today's calls begin after midnight, so the demo shows
// the same caller number at any hour.
void SetTimes(std::array<Caller, 5>& callers, int64_t now) {
  const struct {
    int daysAgo, hour, minute, second, length;
  } earlier[] = {{3, 19, 40, 12, 1363}, {2, 21, 15, 37, 2291}, {1, 22, 48, 5, 847}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& e = earlier[i];
    callers[i].logon = LocalClock(now, e.daysAgo, e.hour, e.minute, e.second);
    callers[i].logoff = callers[i].logon + e.length;
  }
  const int32_t midnight = LocalClock(now, 0, 0, 0, 0);
  const int32_t sinceMidnight = static_cast<int32_t>(now - midnight);
  Caller& last = callers[4];
  last.logoff = static_cast<int32_t>(now) - std::min(4 * 60 + 17, sinceMidnight / 4);
  last.logon = last.logoff - std::min(17 * 60 + 23, (last.logoff - midnight) / 2);

  Caller& today = callers[3];
  const int32_t room = last.logon - midnight;
  today.logon = midnight + room / 3;
  today.logoff = today.logon + std::min(room / 3, 25 * 60 + 44);
}

// The count of calls before and with `index` that began on its day, as the
// run of kotix after that call counted them.
int CallerNumber(std::span<const Caller> callers, size_t index, int8_t zoneHours) {
  const CalendarTime day = ShiftedCalendar(callers[index].logon, zoneHours);
  int count = 0;
  for (size_t i = 0; i <= index; ++i) {
    const CalendarTime other = ShiftedCalendar(callers[i].logon, zoneHours);
    if (other.Year == day.Year && other.Month == day.Month && other.Day == day.Day) ++count;
  }
  return count;
}

// The mailer's lines about one call that it passed to the BBS, and the entry
// that kotix added after it.
std::string LogOfCall(std::span<const Caller> callers, size_t index, int8_t zoneHours,
                      std::string& lastDay) {
  const Caller& caller = callers[index];
  std::string log;
  const std::string day = Clock(caller.logon - 40, "%a %d %b %y");
  if (day != lastDay) {
    if (!lastDay.empty()) log += "\r\n";
    log += "----------  " + day + ", FrontDoor 2.12\r\n";
    lastDay = day;
  }
  log += "* " + Clock(caller.logon - 40, "%H:%M:%S") + "  Ring\r\n";
  log += "* " + Clock(caller.logon - 22, "%H:%M:%S") + "  Connect " +
         std::to_string(caller.value1) + "/ARQ/V42BIS\r\n";
  log += "* " + Clock(caller.logon - 3, "%H:%M:%S") +
         "  Human caller, exit to BBS (errorlevel 100)\r\n";
  log += "\r\n>>> " + UserName(caller) + " -> From: " + std::string(caller.from) + "\r\n";
  log += ">>> Caller Number: " + std::to_string(CallerNumber(callers, index, zoneHours)) +
         " -> Online Time: " + std::to_string(OnlineSecondsOf(caller) / 60) + " minutes\r\n";
  log += "* " + Clock(caller.logoff + 9, "%H:%M:%S") + "  Back from BBS, waiting for calls\r\n";
  return log;
}

bool WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "kotix-sample: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteText(const fs::path& path, std::string_view text) {
  return WriteFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void Append(std::vector<uint8_t>& to, std::span<const uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

int MakeTree(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir / "c/TG/DATA", error);
  if (!error) fs::create_directories(dir / "c/FD", error);
  if (error) {
    std::fprintf(stderr, "kotix-sample: cannot make %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 2;
  }

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const char* tz = std::getenv("TZ");
  const int8_t zoneHours = ZoneHours(tz != nullptr ? tz : "");
  std::array<Caller, 5> callers = BaseCallers();
  SetTimes(callers, now);

  std::vector<uint8_t> laston;
  for (const Caller& caller : callers) Append(laston, CallerBytes(caller));

  // Frontdoor knows the calls up to the one before the last: that is the call
  // the first run of kotix in this tree finds and imports.
  const Caller& previous = callers[3];
  LastCallRecord lastCall;
  lastCall.UserName.Assign(UserName(previous));
  lastCall.FromText.Assign(previous.from);
  lastCall.LogonTime = previous.logon;

  std::vector<uint8_t> history;
  std::string log;
  std::string lastDay;
  for (size_t i = 1; i <= 3; ++i) {
    Append(history, HistoryOf(callers[i], zoneHours).Encode());
    log += LogOfCall(callers, i, zoneHours, lastDay);
  }

  ConfigRecord config;
  config.AddToLastCall = 1;
  config.AddToHistory = 1;
  config.AddToLog = 1;
  config.UseRealNames = 0;
  config.TelegardDataPath.Assign("C:\\TG\\DATA");
  config.FrontdoorPath.Assign("C:\\FD");
  config.LogFilePath.Assign("C:\\FD\\FD.LOG");

  const bool written = WriteFile(dir / kCallersFile, laston) &&
                       WriteFile(dir / kLastCallFile, lastCall.Encode()) &&
                       WriteFile(dir / kHistoryFile, history) && WriteText(dir / kLogFile, log) &&
                       WriteFile(dir / kSettingsFileName, config.Encode());
  if (!written) return 2;
  std::printf("kotix-sample: demo tree in %s\n", dir.c_str());
  std::printf("Run kotix there with KOTIX_DRIVE_C=%s TELEGARD=C:\\TG FD=C:\\FD\n",
              fs::absolute(dir / "c").c_str());
  return 0;
}

int AddCaller(const fs::path& dir) {
  const fs::path path = dir / kCallersFile;
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) {
    std::fprintf(stderr, "kotix-sample: no %s (make the tree first): %s\n", path.c_str(),
                 error.message().c_str());
    return 2;
  }
  const uintmax_t count = size / CallerRecord::kSize;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);

  int32_t previousLogon = 0;
  if (count > 0) {
    std::array<uint8_t, CallerRecord::kSize> bytes{};
    file.seekg(static_cast<std::streamoff>((count - 1) * CallerRecord::kSize));
    file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    previousLogon = LogonTimeOf(bytes);
  }

  const uintmax_t added = count - std::min<uintmax_t>(count, BaseCallers().size());
  Caller caller = kLaterCallers[added % kLaterCallers.size()];
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  caller.logoff = static_cast<int32_t>(now);
  caller.logon = caller.logoff - (9 * 60 + 41 + static_cast<int32_t>(count % 7) * 60);
  // Two records with one logon time could look like one call to kotix.
  if (caller.logon == previousLogon) --caller.logon;

  const std::array<uint8_t, CallerRecord::kSize> bytes = CallerBytes(caller);
  // Whole records only: a stray tail after the last one is written over.
  file.seekp(static_cast<std::streamoff>(count * CallerRecord::kSize));
  file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  file.close();
  if (!file) {
    std::fprintf(stderr, "kotix-sample: cannot write %s\n", path.c_str());
    return 2;
  }
  std::printf("kotix-sample: %.*s logged off just now (record %ju of %s)\n",
              static_cast<int>(caller.handle.size()), caller.handle.data(), count, path.c_str());
  return 0;
}

int Main(int argc, char** argv) {
  std::string dir;
  bool addCaller = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    } else if (arg == "--add-caller") {
      addCaller = true;
    } else if (arg.starts_with("-") || !dir.empty()) {
      std::fprintf(stderr, "kotix-sample: unexpected %s\n%.*s", argv[i],
                   static_cast<int>(kUsage.size()), kUsage.data());
      return 2;
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "kotix-sample: no DIR given\n%.*s", static_cast<int>(kUsage.size()),
                 kUsage.data());
    return 2;
  }
  return addCaller ? AddCaller(dir) : MakeTree(dir);
}

}  // namespace
}  // namespace kotix

int main(int argc, char** argv) { return kotix::Main(argc, argv); }
