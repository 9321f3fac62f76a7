// Unix times to calendar fields in the fixed-offset local time chosen by TZ,
// and today's day of the month from the system date.
#include "time/calendar.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace kotix {

namespace {

struct ZoneEntry {
  std::string_view name;
  int8_t hours;
};

// The daylight-saving names are one hour further west than their standard
// zone and stay so all year: the offsets are fixed, with no seasonal switch.
constexpr std::array<ZoneEntry, 16> ZoneTable{{
    {"EST05", -5},
    {"EST05EDT", -6},
    {"CST06", -6},
    {"CST06CDT", -7},
    {"MST07", -7},
    {"MST07MDT", -8},
    {"PST08", -8},
    {"PST08PDT", -9},
    {"YST09", -9},
    {"AST10", -10},
    {"BST11", -11},
    {"CET-1", 1},
    {"CET-01", 1},
    {"EST-10", 10},
    {"WST-8", 8},
    {"WST-08", 8},
}};

// Index 0 is unused so that months count from 1. February holds its common
// length; a leap year's extra day is in LeapMonthEndDays.
constexpr std::array<uint8_t, 13> DaysInMonth{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<uint16_t, 13> MonthEndDays{0,   31,  59,  90,  120, 151, 181,
                                                212, 243, 273, 304, 334, 365};
constexpr std::array<uint16_t, 13> LeapMonthEndDays{0,   31,  60,  91,  121, 152, 182,
                                                    213, 244, 274, 305, 335, 366};

constexpr bool EndsAreSumsOfLengths() {
  uint16_t common = 0;
  for (size_t month = 1; month <= 12; ++month) {
    common = static_cast<uint16_t>(common + DaysInMonth[month]);
    uint16_t leap = static_cast<uint16_t>(common + (month >= 2 ? 1 : 0));
    if (MonthEndDays[month] != common || LeapMonthEndDays[month] != leap) return false;
  }
  return true;
}
static_assert(EndsAreSumsOfLengths());

constexpr int64_t DaysPerCycle = 4 * 365 + 1;
constexpr int64_t CycleStartYear = 1900;
// Days from 1900-01-01 to 1970-01-01 when every fourth year, 1900 included,
// is a leap year. Counting from there keeps every shifted value positive and
// agrees with the real calendar from 1900-03-01 on; the earliest shifted
// value lies in December 1901.
constexpr int64_t DaysBeforeUnixEpoch = 70 * 365 + 18;

}  // namespace

namespace {

// The table's entry for a TZ value, or nothing.
const ZoneEntry* FindZone(std::string value) {
  // Only a to z are folded: other bytes, accented letters of the code page
  // among them, must not match.
  for (char& c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const ZoneEntry& entry : ZoneTable) {
    if (value == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

int8_t ZoneHours(std::string value) {
  const ZoneEntry* zone = FindZone(std::move(value));
  return zone != nullptr ? zone->hours : 0;
}

int8_t TimeZoneHours(Platform& platform) { return ZoneHours(platform.GetEnvironment("TZ")); }

void WarnOfUnknownZone(Platform& platform) {
  const std::string value = platform.GetEnvironment("TZ");
  if (value.empty() || FindZone(value) != nullptr) return;
  platform.TellSysop("warning: TZ=" + value +
                     " is not in the zone table, so no hours are added to the times; set TZ "
                     "as in the board's AUTOEXEC.BAT, in the DOS form such as EST05, EST05EDT, "
                     "CET-1 or WST-8 (see kotix(1))");
}

bool IsLeapYear(uint16_t year) { return year % 4 == 0; }

CalendarTime ShiftedCalendar(int32_t time, int8_t hours) {
  // In 64 bits the shift cannot overflow, and the earliest possible value
  // (INT32_MIN shifted 128 hours west) still counts up from 1900.
  const int64_t shifted = int64_t{time} + int64_t{hours} * SecondsPerHour;
  const int64_t sinceStart = shifted + DaysBeforeUnixEpoch * SecondsPerDay;
  const int64_t days = sinceStart / SecondsPerDay;
  const int64_t secondOfDay = sinceStart % SecondsPerDay;

  // Whole four-year cycles, each a leap year and three common years, instead
  // of counting year by year: the same years while no century intervenes.
  const int64_t cycle = days / DaysPerCycle;
  int64_t dayOfCycle = days % DaysPerCycle;
  int64_t yearOfCycle = 0;
  int64_t dayOfYear = dayOfCycle;
  if (dayOfCycle >= 366) {
    --dayOfCycle;
    yearOfCycle = dayOfCycle / 365;
    dayOfYear = dayOfCycle % 365;
  }
  const auto& monthEnds = yearOfCycle == 0 ? LeapMonthEndDays : MonthEndDays;

  // No month ends before day 32 x (month - 1), so this first guess is never
  // past the month and at most two steps short of it.
  size_t month = static_cast<size_t>(dayOfYear / 32) + 1;
  while (monthEnds[month] <= dayOfYear) ++month;

  CalendarTime result;
  result.Year = static_cast<uint16_t>(CycleStartYear + cycle * 4 + yearOfCycle);
  result.Month = static_cast<uint16_t>(month);
  result.Day = static_cast<uint16_t>(dayOfYear - monthEnds[month - 1] + 1);
  result.Hour = static_cast<uint16_t>(secondOfDay / SecondsPerHour);
  result.Minute = static_cast<uint16_t>(secondOfDay % SecondsPerHour / SecondsPerMinute);
  result.Second = static_cast<uint16_t>(secondOfDay % SecondsPerMinute);
  return result;
}

CalendarTime UnixToCalendar(Platform& platform, int32_t time) {
  return ShiftedCalendar(time, TimeZoneHours(platform));
}

uint16_t TodayDayOfMonth(Platform& platform) { return platform.CurrentDate().day; }

}  // namespace kotix
